// Certificate facts as records, PEM files, the walk of the storage folder, and removeLBR.

#include <openssl/asn1.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>

#include "base/json.h"
#include "collectors/certificates/certificate_facts.h"
#include "collectors/certificates/certificates_collector.h"
#include "collectors/certificates/file_certificates.h"
#include "collectors/certificates/pem_blocks.h"
#include "collectors/certificates/remove_lbr.h"
#include "collectors/certificates/support/openssl_cli.h"
#include "collectors/systemlogs/support/collector_harness.h"
#include "testsupport/outcome_printer.h"
#include "testsupport/temp_dir.h"
#include "world/real/real_world.h"
#include "world/world.h"

namespace gvx::collectors::certificates {
namespace {

using collectors::testing::CollectorRun;
using collectors::testing::ScriptedHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MadeCertificate;
using ::testing::StartsWith;

constexpr const char* kKeyBlock =
    "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n-----END PRIVATE KEY-----\n";

std::vector<FileCertificate> parsePem(const std::string& content, std::vector<std::string>* log = nullptr) {
    auto host = ScriptedHost();
    host->WriteFile("/data/c.pem", content);
    CollectorRun run(host);
    auto records = getFileCertificates(run.cfg, "/data/c.pem", run.cfg.NewLogger("certificates"));
    if (log) *log = run.LogRecords();
    return records;
}

TEST(CertificateFacts, NamesTimesAndDnsNamesAsOpensslPrintsThem) {
    testsupport::TempDir dir;
    const MadeCertificate ca = testing::SelfSigned(dir, "ca", "/CN=Test CA/O=gvx tests");
    const std::string subjects[] = {
        "/C=XY/ST=Some-State/O=Some Imaginary Company", "/CN=web.example/OU=Ops/OU=Dev/O=Norvane/L=Berlin/ST=BE/C=DE",
        "/CN=x+OU=y/O=z",                                 // multi-valued RDN
        R"(/CN=a\,b;c<d>"e\\f\+g/L=\#hash/ST= padded )",  // characters RFC 2253 escapes
    };
    for (size_t i = 0; i < std::size(subjects); ++i) {
        const MadeCertificate made = testing::SignedBy(dir, "leaf" + std::to_string(i), subjects[i], ca);
        auto records = parsePem(made.pem);
        ASSERT_EQ(records.size(), 1u) << subjects[i];
        const CertificateFacts& facts = records[0].Facts;
        EXPECT_EQ(facts.Subject, made.subject) << subjects[i];
        EXPECT_EQ(facts.Issuer, made.issuer) << subjects[i];
        EXPECT_EQ(facts.NotBefore, testing::RecordTime(made.notBefore));
        EXPECT_EQ(facts.NotAfter, testing::RecordTime(made.notAfter));
        EXPECT_THAT(facts.DNSNames, IsEmpty());
        EXPECT_EQ(records[0].Filename, "/data/c.pem");
    }
    EXPECT_EQ(parsePem(testing::SignedBy(dir, "plain", subjects[0], ca).pem)[0].Facts.Subject,
              "O=Some Imaginary Company,ST=Some-State,C=XY");
}

TEST(CertificateFacts, AttributeNamesOutsideOpensslsShortForms) {
    testsupport::TempDir dir;
    const struct {
        std::string subject;
        std::string printed;
    } cases[] = {
        {"/C=DE/postalCode=10115/street=Main St 1/serialNumber=42/CN=host",
         "CN=host,SERIALNUMBER=42,STREET=Main St 1,POSTALCODE=10115,C=DE"},
        // Other types as dotted numbers with the hex of the value's encoding (an IA5String here).
        {"/CN=host/emailAddress=a@b.c", "1.2.840.113549.1.9.1=#16056140622e63,CN=host"},
        // UTF-8 stays as it is.
        {"/CN=M\xc3\xbcller", "CN=M\xc3\xbcller"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto records = parsePem(testing::SelfSigned(dir, "c" + std::to_string(i), cases[i].subject).pem);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Facts.Subject, cases[i].printed);
    }
}

TEST(CertificateFacts, DnsNamesOrNull) {
    testsupport::TempDir dir;
    auto withNames = parsePem(testing::SelfSigned(dir, "san", "/CN=svc",
                                                  {"-addext", "subjectAltName=DNS:a.example,IP:10.0.0.1,DNS:b.example"})
                                  .pem);
    ASSERT_EQ(withNames.size(), 1u);
    EXPECT_THAT(withNames[0].Facts.DNSNames, ElementsAre("a.example", "b.example"));
    EXPECT_EQ(ToJSON(withNames[0])["DNSNames"].dump(), R"(["a.example","b.example"])");

    auto without = parsePem(testing::SelfSigned(dir, "nosan", "/CN=svc").pem);
    ASSERT_EQ(without.size(), 1u);
    const std::string line = DumpJSONCompact(ToJSON(without[0]));
    EXPECT_THAT(line, StartsWith(R"({"Filename":"/data/c.pem","Subject":"CN=svc","Issuer":"CN=svc","NotBefore":")"));
    EXPECT_THAT(line, ::testing::EndsWith(R"(","DNSNames":null})"));
}

TEST(CertificateFacts, TimeForms) {
    const struct {
        const char* asn1;
        const char* printed;
    } cases[] = {
        {"230119152855Z", "2023-01-19 15:28:55 +0000 UTC"},          // UTCTime
        {"20500101000000Z", "2050-01-01 00:00:00 +0000 UTC"},        // GeneralizedTime
        {"20500101000000.500Z", "2050-01-01 00:00:00.5 +0000 UTC"},  // a fraction, trailing zeros dropped
        {"20500101000000.000Z", "2050-01-01 00:00:00 +0000 UTC"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> t(ASN1_TIME_new(), ASN1_TIME_free);
        ASSERT_EQ(ASN1_TIME_set_string(t.get(), c.asn1), 1) << c.asn1;
        EXPECT_EQ(FormatCertificateTime(*t), c.printed) << c.asn1;
    }
}

TEST(FileCertificates, PemEdgeCases) {
    testsupport::TempDir dir;
    const std::string cert = testing::SelfSigned(dir, "c", "/CN=one").pem;
    const std::string emptyBlock = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
    const std::string csr = [&] {
        testing::Openssl({"req", "-new", "-key", dir.Path("c.key"), "-subj", "/CN=req", "-out", dir.Path("c.csr")});
        return testsupport::RunProcess("/bin/cat", {dir.Path("c.csr")}).out;
    }();
    const struct {
        const char* title;
        std::string content;
        size_t records;
        size_t parseWarnings;
    } cases[] = {
        {"empty file", "", 0, 0},
        {"two empty certificate blocks", emptyBlock + emptyBlock, 0, 2},
        {"the same certificate twice", cert + cert, 2, 0},
        {"a key block, then a certificate", kKeyBlock + cert, 1, 0},
        {"text around blocks and a request block", "subject: one\n" + csr + "\nnotes\n" + cert + "trailer", 1, 0},
        {"a block that is not base64 is passed over",
         "-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n" + cert, 1, 0},
        {"a block without its end line", "-----BEGIN CERTIFICATE-----\nMIIB\n" + cert, 1, 0},
        {"a block that is no certificate", "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n", 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        auto records = parsePem(c.content, &log);
        EXPECT_EQ(records.size(), c.records) << c.title;
        size_t warnings = 0;
        for (const auto& line : log) {
            EXPECT_THAT(line, StartsWith("WARN\tcertificates\tCould not parse certificate from file /data/c.pem: "))
                << c.title;
            ++warnings;
        }
        EXPECT_EQ(warnings, c.parseWarnings) << c.title;
        if (records.size() == 2) {
            EXPECT_EQ(DumpJSONCompact(ToJSON(records[0])), DumpJSONCompact(ToJSON(records[1])));
        }
    }
}

TEST(FileCertificates, UnreadableFileIsAWarning) {
    auto host = ScriptedHost();
    host->WriteFile("/data/c.pem", "x");
    ASSERT_TRUE(host->fs.Chmod("/data/c.pem", 0));
    host->fs.SetPermissionChecks(true);
    CollectorRun run(host);
    EXPECT_THAT(getFileCertificates(run.cfg, "/data/c.pem", run.cfg.NewLogger("certificates")), IsEmpty());
    EXPECT_THAT(run.LogRecords(), ElementsAre("WARN\tcertificates\tUnable to read certificate file from /data/c.pem: "
                                              "open /data/c.pem: permission denied"));
}

TEST(PemBlocks, TypesAndBytes) {
    std::string_view text =
        "-----BEGIN A B-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: x\n\naGk=\n-----END A B-----\n"
        "-----BEGIN C-----\r\naGVs\r\nbG8=\r\n-----END C-----\r\n";
    auto first = DecodePEM(text);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Type, "A B");
    EXPECT_EQ(first->Bytes, "hi");
    auto second = DecodePEM(text);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Type, "C");
    EXPECT_EQ(second->Bytes, "hello");
    EXPECT_FALSE(DecodePEM(text));
    EXPECT_TRUE(text.empty());
}

TEST(RemoveLBR, EveryLineBreakBecomesBackslashN) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a\r\nb", "a\\nb"},
        {"a\n\rb", "a\\n\\nb"},
        {"1\n2\v3\f4\r5", "1\\n2\\n3\\n4\\n5"},
        {"x\xc2\x85y\xe2\x80\xa8z\xe2\x80\xa9", "x\\ny\\nz\\n"},
        {"\r\n\r\n", "\\n\\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(removeLBR(c.in), c.out) << c.in;
}

TEST(SplitEndpoint, HostAndPort) {
    const struct {
        std::string url;
        std::string host;
        std::string portText;
        int port;
    } cases[] = {
        {"https://10.0.0.7:12443", "10.0.0.7", "12443", 12443},
        {"https://coord.example:12443/api", "coord.example", "12443", 12443},
        {"https://[fd00::7]:12443", "fd00::7", "12443", 12443},
        {"https://host:abc", "host", "abc", 0},
        {"https://host", "", "", 0},
        {"", "", "", 0},
        {"not a url", "", "", 0},
    };
    for (const auto& c : cases) {
        auto got = SplitEndpoint(c.url);
        EXPECT_EQ(got.host, c.host) << c.url;
        EXPECT_EQ(got.portText, c.portText) << c.url;
        EXPECT_EQ(got.port, c.port) << c.url;
    }
}

// The walk of the storage folder: which files are examined, in which order, and what is logged.
TEST(CertificatesCollector, WalksTheStorageFolder) {
    testsupport::TempDir dir;
    const std::string one = testing::SelfSigned(dir, "one", "/CN=one").pem;
    const std::string two = testing::SelfSigned(dir, "two", "/CN=two").pem;
    auto host = ScriptedHost();
    host->WriteFile("/data/r1/b.crt", two);
    host->WriteFile("/data/r1/a.pem", one + two);
    host->WriteFile("/data/r1/cert.PEM", one);         // wrong case: not examined
    host->WriteFile("/data/r1/notes.txt", one);        // not a certificate file name
    host->WriteFile("/data/r1/x.pem/inner.crt", one);  // a folder named x.pem is walked, not read
    host->WriteFile("/data/r1/locked/hidden.pem", one);
    ASSERT_TRUE(host->fs.Chmod("/data/r1/locked", 0));
    host->fs.SetPermissionChecks(true);

    CollectorRun run(host);
    run.cfg.NorvaneFolder = "/data";
    run.cfg.APIendpoint = "";
    CertificatesCollector collector(ProbeLimits{std::chrono::seconds(1), std::chrono::seconds(1)});
    EXPECT_EQ(collector.Name(), "certificates");
    EXPECT_EQ(collector.Run(run.cfg), Outcome::Collected("collected information on certificates"));

    auto entries = run.Entries();
    ASSERT_EQ(entries.count("system/certificates.ndjson"), 1u);
    std::vector<std::string> files;
    std::string data = entries["system/certificates.ndjson"].data;
    for (size_t pos = 0; pos < data.size();) {
        size_t eol = data.find('\n', pos);
        ASSERT_NE(eol, std::string::npos) << "every record ends with a line feed";
        auto record = nlohmann::ordered_json::parse(data.substr(pos, eol - pos));
        files.push_back(record["Filename"].get<std::string>() + " " + record["Subject"].get<std::string>());
        pos = eol + 1;
    }
    EXPECT_THAT(files, ElementsAre("/data/r1/a.pem CN=one", "/data/r1/a.pem CN=two", "/data/r1/b.crt CN=two",
                                   "/data/r1/x.pem/inner.crt CN=one"));
    EXPECT_THAT(
        run.LogRecords(),
        ElementsAre("WARN\tcertificates\t:0 does not support SSL certificate: dial tcp :0: missing address",
                    "ERROR\tcertificates\tError while getting certificate from host :: dial tcp :0: missing address",
                    "WARN\tcertificates\tPermission denied for dir /data/r1/locked"));
}

TEST(CertificatesCollector, EmptyEntryWhenNothingIsFound) {
    auto host = ScriptedHost();
    ASSERT_TRUE(host->fs.MkdirAll("/data", 0755));
    CollectorRun run(host);
    run.cfg.NorvaneFolder = "/data";
    CertificatesCollector collector;
    EXPECT_EQ(collector.Run(run.cfg), Outcome::Collected("collected information on certificates"));
    auto entries = run.Entries();
    ASSERT_EQ(entries.count("system/certificates.ndjson"), 1u);
    EXPECT_EQ(entries["system/certificates.ndjson"].data, "");
}

// Certificate files that are endless or huge: a link to /dev/zero (out of the storage folder:
// kept, never read), the zero device itself under a .pem name (not a regular file: never
// opened), a file past the 1 MiB cap (not read). Each is a warning; the run finishes at once.
TEST(CertificatesCollector, EndlessOrHugeCertificateFilesAreNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    testsupport::TempDir dir("gvx-certs");
    const std::string home = dir.Path("norvane");
    dir.WriteFile("norvane/r1/big.pem", std::string((1 << 20) + 1, 'A'));
    std::filesystem::create_symlink("/dev/zero", home + "/r1/ca.pem");
    ASSERT_EQ(::mknod((home + "/r1/zero.pem").c_str(), S_IFCHR | 0644, ::makedev(1, 5)), 0);
    CollectorRun run(world::RealWorld());
    run.cfg.NorvaneFolder = home;
    run.cfg.APIendpoint = "";
    CertificatesCollector collector(ProbeLimits{std::chrono::seconds(1), std::chrono::seconds(1)});

    EXPECT_EQ(collector.Run(run.cfg), Outcome::Collected("collected information on certificates"));

    auto entries = run.Entries();
    EXPECT_EQ(entries["system/certificates.ndjson"].data, "");
    auto records = run.LogRecords();
    auto has = [&](const std::string& text) {
        return std::any_of(records.begin(), records.end(), [&](const std::string& r) {
            return r.rfind("WARN\t", 0) == 0 && r.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("Not following symbolic link " + home + "/r1/ca.pem to /dev/zero"))
        << ::testing::PrintToString(records);
    EXPECT_TRUE(has("Unable to read certificate file from " + home + "/r1/zero.pem"))
        << ::testing::PrintToString(records);
    EXPECT_TRUE(has("Unable to read certificate file from " + home + "/r1/big.pem"))
        << ::testing::PrintToString(records);
    EXPECT_TRUE(has("larger than 1048576 bytes")) << ::testing::PrintToString(records);
}

}  // namespace
}  // namespace gvx::collectors::certificates
