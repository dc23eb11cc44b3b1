// The host probe against real TLS servers on loopback, bounded probes, and the walk on a real
// folder tree with a symbolic link loop.

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>

#include "collectors/certificates/certificates_collector.h"
#include "collectors/certificates/host_certificate.h"
#include "collectors/certificates/support/openssl_cli.h"
#include "collectors/systemlogs/support/collector_harness.h"
#include "testsupport/outcome_printer.h"
#include "testsupport/stalled_listener.h"
#include "testsupport/tls_stand_in_server.h"
#include "world/real/real_world.h"
#include "world/world.h"

namespace gvx::collectors::certificates {
namespace {

using collectors::testing::CollectorRun;
using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::vector<std::string> lines(const std::string& data) {
    std::vector<std::string> out;
    for (size_t pos = 0; pos < data.size();) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) eol = data.size();
        out.push_back(data.substr(pos, eol - pos));
        pos = eol + 1;
    }
    return out;
}

TEST(HostCertificate, RecordOfTheLeafTheServerPresents) {
    for (int version : {0, TLS1_1_VERSION}) {  // the server's choice, and a TLS 1.1-only server
        testsupport::StandInTls tls;
        tls.certificate = testsupport::MakeSelfSignedCertificate(
            {.commonName = "coord.example", .altNames = {"coord.example", "127.0.0.1", "api.example"}});
        tls.minVersion = version;
        tls.maxVersion = version;
        testsupport::StandInServer server(tls);
        server.Start();

        auto record = getHostCertificate("127.0.0.1", server.Port(), logging::Logger());
        ASSERT_TRUE(record) << record.error().message();
        EXPECT_EQ(record->Hostname, "127.0.0.1");
        EXPECT_EQ(record->Port, std::to_string(server.Port()));
        EXPECT_EQ(record->Facts.Subject, "CN=coord.example,O=gvx tests");
        EXPECT_EQ(record->Facts.Issuer, "CN=coord.example,O=gvx tests");
        EXPECT_THAT(record->Facts.DNSNames, ElementsAre("coord.example", "api.example"));
        EXPECT_THAT(record->Facts.NotAfter, ::testing::EndsWith(" +0000 UTC"));
    }
}

TEST(HostCertificate, ProbesAreBoundedWhenThePeerNeverAnswers) {
    testsupport::SilentListener silent;            // accepts, never says a word: the handshake waits
    testsupport::UnreachableListener unreachable;  // connection attempts are dropped: the connect waits
    for (int port : {silent.Port(), unreachable.Port()}) {
        const auto start = std::chrono::steady_clock::now();
        auto record = getHostCertificate("127.0.0.1", port, logging::Logger(), ProbeLimits{500ms, 500ms});
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        ASSERT_FALSE(record);
        EXPECT_THAT(record.error().message(), HasSubstr("i/o timeout"));
    }
}

// Files below the storage folder: a TLS-refusing endpoint leaves out the host record only; a
// symbolic link back up the tree is not followed round; the host record comes first.
class CertificatesRun : public ::testing::Test {
protected:
    std::string runCollector(const std::string& endpoint, std::vector<std::string>* log) {
        CollectorRun run(world::RealWorld());
        run.cfg.NorvaneFolder = dir_.path();
        run.cfg.APIendpoint = endpoint;
        EXPECT_EQ(CertificatesCollector().Run(run.cfg), Outcome::Collected("collected information on certificates"));
        *log = run.LogRecords();
        return run.Entries()["system/certificates.ndjson"].data;
    }

    testsupport::TempDir dir_;
};

TEST_F(CertificatesRun, TlsRefusingEndpointLogsOneLineEachAndFilesStillCount) {
    testsupport::TempDir made;
    dir_.WriteFile("r1/services/proxy/tls/server.pem", testing::SelfSigned(made, "s", "/CN=proxy").pem);
    std::filesystem::create_directory_symlink("../..", dir_.Path("r1/services/up"));

    testsupport::StandInServer plain{testsupport::StandInServer::PlainHttp{}};
    plain.Start();
    std::vector<std::string> log;
    const std::string data = runCollector(plain.BaseUrl(), &log);

    auto records = lines(data);
    ASSERT_EQ(records.size(), 1u) << data;
    EXPECT_THAT(records[0], StartsWith(R"({"Filename":")" + dir_.Path("r1/services/proxy/tls/server.pem") +
                                       R"(","Subject":"CN=proxy")"));
    const std::string where = "127.0.0.1:" + std::to_string(plain.Port());
    ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
    // The HTTP server's answer shows in the warning, its line breaks as \n.
    EXPECT_THAT(log[0], AllOf(StartsWith("WARN\tcertificates\t" + where + " does not support SSL certificate: "),
                              HasSubstr("HTTP/1.1 400 Bad Request\\n"), Not(HasSubstr("\r"))));
    EXPECT_THAT(log[1], StartsWith("ERROR\tcertificates\tError while getting certificate from host 127.0.0.1:" +
                                   std::to_string(plain.Port()) + ": tls handshake with " + where));
    EXPECT_THAT(log[1], AllOf(HasSubstr("Bad Request\\n"), Not(HasSubstr("\r"))));
    EXPECT_THAT(log[2], AllOf(StartsWith("ERROR\tcertificates\tError " + dir_.Path("r1/services/up")),
                              HasSubstr("symbolic link loop")));
}

TEST_F(CertificatesRun, HostRecordFirst) {
    testsupport::TempDir made;
    dir_.WriteFile("r1/a.crt", testing::SelfSigned(made, "s", "/CN=file").pem);
    testsupport::StandInServer server;
    server.Start();
    std::vector<std::string> log;
    auto records = lines(runCollector("https://127.0.0.1:" + std::to_string(server.Port()), &log));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_THAT(
        records[0],
        StartsWith(R"({"Hostname":"127.0.0.1","Port":")" + std::to_string(server.Port()) +
                   R"(","Subject":"CN=localhost,O=gvx tests","Issuer":"CN=localhost,O=gvx tests","NotBefore":")"));
    EXPECT_THAT(records[0], ::testing::EndsWith(R"(","DNSNames":["localhost"]})"));
    EXPECT_THAT(records[1], HasSubstr(R"("Subject":"CN=file")"));
    EXPECT_THAT(log, ::testing::IsEmpty());
}

}  // namespace
}  // namespace gvx::collectors::certificates
