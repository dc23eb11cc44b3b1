#include "analyze/redact_line.h"

#include <re2/re2.h>

#include "collectors/gvxapi/credential_variables.h"

namespace gvx::analyze {

namespace {

// The credential variables carry JSON lists or "user:password" pairs: everything after "NAME="
// up to the end of the line is replaced, since a JSON list may hold blanks and quotes.
void redactVariables(std::string& line) {
    for (std::string_view name : collectors::gvxapi::kCredentialVariables) {
        std::string marker = std::string(name) + "=";
        std::size_t at = 0;
        while ((at = line.find(marker, at)) != std::string::npos) {
            // "TORVE_ZK_READWRITE=" also occurs inside "X_TORVE_ZK_READWRITE=": a longer name is not
            // a credential variable by itself, but redacting it too errs on the safe side.
            std::size_t value = at + marker.size();
            line.replace(value, std::string::npos, kRedactedValue);
            at = value + kRedactedValue.size();
        }
    }
}

// Credential members and the usual password, secret, token and authorization settings:
// `name": "value`, `name=value`, `name: value` (also "Basic xyz" and "Bearer xyz").
const RE2& settingPattern() {
    static const RE2 re(
        R"re((?i)((?:access_key|secret_key|password|passwd|pwd|secret|token|api[_-]?key|authorization)["']?\s*[:=]\s*["']?(?:(?:basic|bearer)\s+)?))re"
        R"re(([^\s"',;&}]+))re");
    return re;
}

}  // namespace

std::string RedactLine(std::string_view line) {
    std::string out(line);
    redactVariables(out);
    RE2::GlobalReplace(&out, settingPattern(), std::string(R"(\1)") + std::string(kRedactedValue));
    return out;
}

}  // namespace gvx::analyze
