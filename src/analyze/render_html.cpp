/*
 * Renders a Report as one self-contained HTML page: a head with inline styles and a restrictive
 * content policy, a summary line, then one list per level in kReportLevels order, leaving out
 * empty levels. Every text from the report goes through escapeHTML, and the bundle name also
 * through SafeLine, since it does not pass through MakeFinding.
 */
#include <fmt/format.h>

#include "analyze/analyze.h"

namespace gvx::analyze {

namespace {

// Escapes the five characters that are special in element text and quoted attribute values, so
// bundle text cannot open a tag or end an attribute.
std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Inline only: the page is attached to support cases and opened offline; the policy keeps any
// resource from being fetched even if one slipped in.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
body {{ font-family: sans-serif; margin: 2em; color: #222; }}
h1 {{ font-size: 1.4em; }}
h2 {{ font-size: 1.1em; margin-top: 1.5em; }}
ul {{ list-style: none; padding: 0; }}
li {{ border-left: 6px solid #999; margin: 0.5em 0; padding: 0.4em 0.8em; background: #f6f6f6; }}
li.fail {{ border-color: #c62828; }}
li.warn {{ border-color: #ef8f00; }}
li.pass {{ border-color: #2e7d32; }}
li.skipped {{ border-color: #9e9e9e; }}
.level {{ font-weight: bold; text-transform: uppercase; margin-right: 0.5em; }}
.analyzer {{ color: #555; margin-right: 0.5em; }}
.evidence {{ font-family: monospace; white-space: pre-wrap; word-break: break-all; margin-top: 0.3em; }}
.summary {{ font-weight: bold; }}
</style>
</head>
<body>
)";

}  // namespace

std::string RenderHTML(const Report& report) {
    std::string bundle = escapeHTML(SafeLine(report.bundle, kMaxTitleChars));
    // kHead is a fmt format string: the doubled braces in the CSS come out single, and {title} is
    // filled by name with the already escaped bundle name.
    std::string out = fmt::format(kHead, fmt::arg("title", "Analysis of " + bundle));
    out += fmt::format("<h1>Analysis of {}</h1>\n", bundle);
    out += fmt::format("<p class=\"summary\">{} entries read; {} fail, {} warn, {} pass, {} skipped</p>\n",
                       report.entries, report.Count(Level::fail), report.Count(Level::warn), report.Count(Level::pass),
                       report.Count(Level::skipped));
    for (Level level : kReportLevels) {
        std::size_t count = report.Count(level);
        if (count == 0) continue;
        out += fmt::format("<h2>{} ({})</h2>\n<ul>\n", LevelHeading(level), count);
        // Findings keep their report order within each level; the outer loop only groups them.
        for (const auto& f : report.findings) {
            if (f.level != level) continue;
            // {0} is used twice, as the class and as the visible label; LevelName returns only
            // fixed words, so it is not escaped.
            out += fmt::format(
                "<li class=\"{0}\"><span class=\"level\">{0}</span><span class=\"analyzer\">{1}</span>"
                "<span class=\"title\">{2}</span>",
                LevelName(level), escapeHTML(f.analyzer), escapeHTML(f.title));
            if (f.evidence) {
                // EvidenceLocation joins entry and line number, so the location is escaped as a
                // whole.
                out += fmt::format("<div class=\"evidence\">{}: {}</div>", escapeHTML(EvidenceLocation(*f.evidence)),
                                   escapeHTML(f.evidence->text));
            }
            // Each detail line gets its own evidence block, escaped like the rest.
            for (const auto& d : f.details) out += fmt::format("<div class=\"evidence\">{}</div>", escapeHTML(d));
            out += "</li>\n";
        }
        out += "</ul>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace gvx::analyze
