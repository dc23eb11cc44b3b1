#pragma once
// Certificates made with the openssl command-line program during a test, and what that program
// prints about them: the reference the collector's records are held against.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/subprocess.h"
#include "testsupport/temp_dir.h"

namespace gvx::collectors::certificates::testing {

// Runs openssl; a failure fails the test with its error output.
inline std::string Openssl(const std::vector<std::string>& args) {
    auto result = testsupport::RunProcess("/usr/bin/openssl", args);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// The value of a "name=value" line, without its line feed.
inline std::string AfterEquals(const std::string& line) {
    std::string value = line.substr(line.find('=') + 1);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

struct MadeCertificate {
    std::string certFile;
    std::string keyFile;
    std::string pem;
    // As `openssl x509 -noout -subject/-issuer -nameopt RFC2253` prints them.
    std::string subject;
    std::string issuer;
    // As -dateopt iso_8601 prints them ("2026-12-16 13:24:12Z").
    std::string notBefore;
    std::string notAfter;
};

inline MadeCertificate Describe(const testsupport::TempDir& dir, const std::string& name) {
    MadeCertificate made;
    made.certFile = dir.Path(name + ".crt");
    made.keyFile = dir.Path(name + ".key");
    auto read = [&](const char* what) {
        return AfterEquals(
            Openssl({"x509", "-in", made.certFile, "-noout", what, "-nameopt", "RFC2253", "-dateopt", "iso_8601"}));
    };
    made.subject = read("-subject");
    made.issuer = read("-issuer");
    made.notBefore = read("-startdate");
    made.notAfter = read("-enddate");
    made.pem = testsupport::RunProcess("/bin/cat", {made.certFile}).out;
    return made;
}

// A self-signed certificate with the given -subj text and extra `openssl req` arguments.
inline MadeCertificate SelfSigned(const testsupport::TempDir& dir, const std::string& name, const std::string& subject,
                                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "req",   "-x509", "-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-utf8",
        "-days", "2",     "-subj",   subject, "-keyout",  dir.Path(name + ".key"),   "-out",   dir.Path(name + ".crt")};
    args.insert(args.end(), extra.begin(), extra.end());
    Openssl(args);
    return Describe(dir, name);
}

// A certificate for `subject` signed by `ca`.
inline MadeCertificate SignedBy(const testsupport::TempDir& dir, const std::string& name, const std::string& subject,
                                const MadeCertificate& ca) {
    Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", subject,
             "-keyout", dir.Path(name + ".key"), "-out", dir.Path(name + ".csr")});
    Openssl({"x509", "-req", "-in", dir.Path(name + ".csr"), "-CA", ca.certFile, "-CAkey", ca.keyFile,
             "-CAcreateserial", "-days", "2", "-out", dir.Path(name + ".crt")});
    return Describe(dir, name);
}

// "2026-12-16 13:24:12Z" as the records print it: "2026-12-16 13:24:12 +0000 UTC".
inline std::string RecordTime(std::string iso) {
    if (!iso.empty() && iso.back() == 'Z') iso.pop_back();
    return iso + " +0000 UTC";
}

}  // namespace gvx::collectors::certificates::testing
