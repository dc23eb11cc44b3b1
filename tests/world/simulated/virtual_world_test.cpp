// The simulated host: its builders, canned commands, empty Docker client and the pre-filled
// storage folder of a simulated run.

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "world/fs_util.h"
#include "world/simulated/internal/virtual_world.h"

namespace gvx::world {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Builds simulated hosts and checks each of their parts: the file system, HTTP transport, command
// runner and Docker client. NewVirtualWorld gives an empty host whose HTTP and command parts fail
// each call but still record it. The With… builders return a new world that swaps one part and
// shares the rest, including the single file tree. PrefilledVirtualWorld adds the storage folder
// of runner abc, one canned command and an empty Docker client. The helpers make a bare GET
// request and a transport that answers 204. The last test parses the sample certificate with
// OpenSSL to check its fields.
HttpRequest get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

// Answers every request with 204 and remembers nothing.
class NoContent final : public RoundTripper {
public:
    // Ignores the request and sets only the 204 status on the response it returns.
    Result<HttpResponse> RoundTrip(const HttpRequest&) override {
        HttpResponse r;
        r.status = 204;
        return r;
    }
};

TEST(VirtualWorld, BuildersReplaceOnePartAndShareTheOthers) {
    auto base = NewVirtualWorld();
    auto withHTTP = base->WithRoundTripper(std::make_shared<NoContent>());
    auto client = std::make_shared<VirtualDockerClient>();
    auto withDocker = base->WithDockerClient(client);
    // A table key is the whole command line; "true" with no arguments becomes "true ", with a
    // trailing blank.
    auto withCmds = base->WithCmdExec({{"true ", "yes"}});

    // Each builder gives a new world; the original keeps its own parts.
    for (const auto& w : {withHTTP, withDocker, withCmds}) {
        // Each builder returns a world other than base.
        EXPECT_NE(w, base);
        // All worlds hold the same file system part, which is why a file written through one is
        // seen through the others.
        EXPECT_EQ(w->FileSystemPart(), base->FileSystemPart());
    }
    EXPECT_NE(withHTTP->HTTPPart(), base->HTTPPart());
    EXPECT_EQ(withHTTP->CmdExecPart(), base->CmdExecPart());
    EXPECT_EQ(withHTTP->DockerPart(), base->DockerPart());

    EXPECT_NE(withDocker->DockerPart(), base->DockerPart());
    // The new Docker part hands back exactly the client that was given.
    EXPECT_EQ(withDocker->DockerPart()->client(), client);
    EXPECT_EQ(withDocker->HTTPPart(), base->HTTPPart());
    EXPECT_EQ(withDocker->CmdExecPart(), base->CmdExecPart());

    EXPECT_NE(withCmds->CmdExecPart(), base->CmdExecPart());
    EXPECT_EQ(withCmds->HTTPPart(), base->HTTPPart());
    EXPECT_EQ(withCmds->DockerPart(), base->DockerPart());

    // A file written through one world is seen through the others (one shared tree).
    ASSERT_TRUE(WriteFile(*withCmds, "/shared.txt", "x", 0644));
    EXPECT_TRUE(base->Stat("/shared.txt"));
    EXPECT_EQ(ReadFile(*withHTTP, "/shared.txt").value_or(""), "x");

    // Only the world with the replaced part behaves differently.
    EXPECT_EQ(withCmds->ExecWithCombinedOutput("true", {}).output, "yes");
    EXPECT_FALSE(base->ExecWithCombinedOutput("true", {}).status);
    auto answer = withHTTP->HTTPClient()->Do(get("http://any/"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 204);
    // The request is recorded only by the replaced HTTP part; the base's record stays empty.
    EXPECT_EQ(withHTTP->HTTPPart()->CalledURLs().count("http://any/"), 1u);
    EXPECT_THAT(base->HTTPPart()->CalledURLs(), IsEmpty());
}

TEST(VirtualWorld, NewWorldIsEmptyAndAnswersWithErrors) {
    auto w = NewVirtualWorld();
    EXPECT_EQ(w->Name(), "MemMapFS");
    // value_or with a one-name list makes a failed read show up as a mismatch instead of passing
    // as empty.
    EXPECT_THAT(ReadDirNames(*w, "/").value_or(std::vector<std::string>{"?"}), IsEmpty());

    auto docker = w->NewClientWithOpts({});
    ASSERT_FALSE(docker);
    // With no Docker client set, asking for one fails with a fixed message.
    EXPECT_EQ(docker.error().message(), "client unavailable");

    auto answer = w->HTTPClient()->Do(get("https://x/api"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "no HTTP answer configured for https://x/api");
    // A failed request is still recorded, with a count of 1.
    EXPECT_THAT(w->HTTPPart()->CalledURLs(), ElementsAre(Pair("https://x/api", 1)));
}

TEST(VirtualWorld, LstatIfPossibleIsStat) {
    auto w = NewVirtualWorld();
    ASSERT_TRUE(w->MkdirAll("/a/b", 0700));
    // The free function and the member give the same result as a plain Stat, including the 0700
    // mode and folder type.
    auto viaLstat = LstatIfPossible(*w, "/a/b");
    ASSERT_TRUE(viaLstat);
    EXPECT_TRUE(viaLstat->IsDir());
    EXPECT_EQ(viaLstat->perm, 0700u);
    auto missing = w->LstatIfPossible("/nope");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().IsNotExist());
}

TEST(VirtualCmdExec, AnswersFromItsTableAndCountsEveryRun) {
    auto w = NewVirtualWorld()->WithCmdExec({{"ls -la /mnt/data", ""}, {"echo a b", "a b\n"}});
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string output;
        std::string error;  // empty: success
    } cases[] = {
        {"ls", {"-la", "/mnt/data"}, "", ""},
        {"echo", {"a", "b"}, "a b\n", ""},
        // Without arguments the command line still ends in a blank.
        {"uptime", {}, "", "cmd result not configured for uptime "},
        {"ls", {"-la /mnt/data"}, "", ""},  // same text, so the same answer
        {"ls", {"-la", "/mnt"}, "", "cmd result not configured for ls -la /mnt"},
    };
    // All cases run against one world, so their calls add up in CalledCmds, which is checked after
    // the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = w->ExecWithCombinedOutput(c.name, c.args);
        EXPECT_EQ(got.output, c.output);
        // Output is compared in every case; it is empty when the run fails.
        if (c.error.empty()) {
            EXPECT_TRUE(got.status);
        } else {
            ASSERT_FALSE(got.status);
            EXPECT_EQ(got.status.error().message(), c.error);
        }
    }
    // The key joins the name and arguments with blanks, so both ls forms count under one key,
    // giving 2; failed runs count too.
    EXPECT_THAT(w->CmdExecPart()->CalledCmds(), UnorderedElementsAre(Pair("ls -la /mnt/data", 2), Pair("echo a b", 1),
                                                                     Pair("uptime ", 1), Pair("ls -la /mnt", 1)));
}

TEST(VirtualCmdExec, CountsRunsFromManyThreads) {
    auto w = NewVirtualWorld();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // No table is set, so every run fails; only the count matters here.
            for (int i = 0; i < 200; ++i) (void)w->ExecWithCombinedOutput("df", {"-h"});
        });
    }
    for (auto& t : threads) t.join();
    // 8 threads × 200 runs = 1600, so no increment was lost to contention.
    EXPECT_THAT(w->CmdExecPart()->CalledCmds(), ElementsAre(Pair("df -h", 1600)));
}

TEST(VirtualDockerClient, AnswersEverythingEmpty) {
    auto w = NewVirtualWorld()->WithDockerClient(std::make_shared<VirtualDockerClient>());
    DockerClientOptions someOptions;
    someOptions.apiVersion = "v9.99";
    someOptions.host = "unix:///nowhere.sock";
    auto created = w->NewClientWithOpts(someOptions);  // options ignored
    ASSERT_TRUE(created);
    DockerClient& c = **created;
    auto ctx = Context::Background();

    // The client version is fixed, and every list and info call succeeds with empty data.
    EXPECT_EQ(c.ClientVersion(), "1.2.3");
    auto list = c.ContainerList(ctx, {});
    ASSERT_TRUE(list);
    EXPECT_THAT(*list, IsEmpty());
    auto images = c.ImageList(ctx, {});
    ASSERT_TRUE(images);
    EXPECT_THAT(*images, IsEmpty());

    auto info = c.Info(ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Document, SystemInfo::EmptyDocument());
    EXPECT_EQ(info->NCPU, 0);
    auto version = c.ServerVersion(ctx);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Document, SystemVersion::EmptyDocument());
    auto top = c.ContainerTop(ctx, "any", {});
    ASSERT_TRUE(top);
    EXPECT_THAT(top->Titles, IsEmpty());
    EXPECT_THAT(top->Processes, IsEmpty());
    // Creating a container succeeds but returns an empty Id; starting it by name also succeeds.
    auto createdContainer = c.ContainerCreate(ctx, {}, {}, nullptr, nullptr, "zk");
    ASSERT_TRUE(createdContainer);
    EXPECT_EQ(createdContainer->Id, "");
    EXPECT_TRUE(c.ContainerStart(ctx, "zk", {}));

    auto logs = c.ContainerLogs(ctx, "any", {});
    ASSERT_TRUE(logs);
    std::string logText;
    ASSERT_TRUE(ReadAll(**logs, logText));
    EXPECT_EQ(logText, "");

    // An empty, a short and a twelve-character id all get the same answer: a {} body and no OS
    // type.
    for (const char* id : {"", "abc", "0123456789ab"}) {
        auto stats = c.ContainerStats(ctx, id, false);
        ASSERT_TRUE(stats);
        std::string body;
        ASSERT_TRUE(ReadAll(*stats->Body, body));
        EXPECT_EQ(body, "{}");
        EXPECT_EQ(stats->OSType, "");
    }
}

TEST(VirtualDockerClient, ContainerWaitAnswersAtOnceWithAnError) {
    VirtualDockerClient c;
    // A context that never ends: the answer must not depend on it.
    auto wait = c.ContainerWait(Context::Background(), "zk", "removed");
    // A wait of zero seconds shows that the future is already ready when it is returned.
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto outcome = wait.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "no such container: zk");
}

// ---------------------------------------------------------------------------------------------
// The pre-filled host

constexpr const char* kRunner = "/mnt/data/norvane/abc";

// A storage root of /mnt/data/norvane puts runner abc's folder at kRunner.
VirtualWorldPtr simulated() { return PrefilledVirtualWorld({"/mnt/data/norvane", "coordinator.sim"}); }

TEST(SimulatedWorld, HoldsTheStorageFolderOfRunnerAbc) {
    auto w = simulated();
    std::vector<std::string> dirs, files;
    // Walk errors abort the walk and fail the assertion; ElementsAre below needs the paths in
    // sorted order.
    ASSERT_TRUE(Walk(*w, "/", [&](const std::string& path, const FileInfo* info, const Error* err) -> Status {
        if (err) return *err;
        (info->IsDir() ? dirs : files).push_back(path);
        return Ok();
    }));
    EXPECT_THAT(files,
                ElementsAre(std::string(kRunner) + "/custom_dir/empty_certificate_file.pem",
                            std::string(kRunner) + "/custom_dir/subdir/empty_certificates.pem",
                            std::string(kRunner) + "/custom_dir/subdir/valid_certificates.pem",
                            std::string(kRunner) + "/services/client-forwarder/managed/ensemble-state-file.json"));
    // The runner folder is what storage discovery looks for: exactly one match.
    auto runners = Glob(*w, "/mnt/data/norvane/*/services/runners/containers/docker");
    ASSERT_TRUE(runners);
    // The * matches one segment only, so just runner folders directly under the storage root can
    // match.
    EXPECT_THAT(*runners, ElementsAre(std::string(kRunner) + "/services/runners/containers/docker"));
    for (const char* dir : {"/services/runners/containers/docker", "/services/client-forwarder/managed"}) {
        auto info = w->Stat(std::string(kRunner) + dir);
        ASSERT_TRUE(info) << dir;
        EXPECT_EQ(info->perm, 0755u) << dir;
    }
    for (const auto& f : files) {
        auto info = w->Stat(f);
        ASSERT_TRUE(info) << f;
        // Files hold 0666 and folders 0755 on the pre-filled host.
        EXPECT_EQ(info->perm, 0666u) << f;
    }
    // Building the host runs no command.
    EXPECT_THAT(w->CmdExecPart()->CalledCmds(), IsEmpty());
}

TEST(SimulatedWorld, EnsembleStateFileNamesTheDefaultCoordinator) {
    // The file names the default coordinator whatever host the canned API answers for.
    auto content =
        ReadFile(*simulated(), std::string(kRunner) + "/services/client-forwarder/managed/ensemble-state-file.json");
    ASSERT_TRUE(content);
    // The byte length fixes the exact text, not only what it parses to.
    EXPECT_EQ(content->size(), 78u);
    // ordered_json keeps the keys in their written order, so begin() is the first coordinator in
    // the file.
    auto doc = nlohmann::ordered_json::parse(*content);
    ASSERT_EQ(doc["coordinators"].size(), 1u);
    auto coordinator = doc["coordinators"].begin();
    EXPECT_EQ(coordinator.key(), DefaultCoordinatorHost);
    EXPECT_EQ(coordinator.value()["public_hostname"], DefaultCoordinatorHost);
}

TEST(SimulatedWorld, CertificateFiles) {
    auto w = simulated();
    // value_or("?") keeps a failed read from passing as the empty file.
    EXPECT_EQ(ReadFile(*w, std::string(kRunner) + "/custom_dir/empty_certificate_file.pem").value_or("?"), "");
    // Two BEGIN/END pairs with nothing between their marker lines.
    EXPECT_EQ(ReadFile(*w, std::string(kRunner) + "/custom_dir/subdir/empty_certificates.pem").value_or("?"),
              "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"
              "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(ReadFile(*w, std::string(kRunner) + "/custom_dir/subdir/valid_certificates.pem").value_or("?"),
              SampleCertificatePEM() + SampleCertificatePEM());
}

TEST(SimulatedWorld, OnlyCannedCommandIsTheDataListing) {
    auto w = simulated();
    auto ls = w->ExecWithCombinedOutput("ls", {"-la", "/mnt/data"});
    EXPECT_TRUE(ls.status);
    EXPECT_EQ(ls.output, "");
    // A command line that is not in the table fails, and the message gives the whole line.
    auto sar = w->ExecWithCombinedOutput("/bin/sh", {"-c", "command -v sar"});
    ASSERT_FALSE(sar.status);
    EXPECT_EQ(sar.status.error().message(), "cmd result not configured for /bin/sh -c command -v sar");
    auto docker = w->NewClientWithOpts({});
    ASSERT_TRUE(docker);
    // The pre-filled host holds the empty VirtualDockerClient, so asking for a client succeeds.
    EXPECT_NE(std::dynamic_pointer_cast<VirtualDockerClient>(*docker), nullptr);
}

// Returns the text of the first entry with this NID, or an empty string if there is none; the
// length comes from the ASN.1 string, not from a terminator.
std::string nameEntry(X509_NAME* name, int nid) {
    int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return "";
    auto* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<size_t>(ASN1_STRING_length(data)));
}

TEST(SampleCertificate, HasTheStatedNamesValidityAndKey) {
    const std::string& pem = SampleCertificatePEM();
    EXPECT_EQ(pem.size(), 1935u);
    // A memory BIO over the PEM text; the unique_ptrs free the BIO and the certificate on every
    // exit, including a failed ASSERT.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     &X509_free);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(X509_get_version(cert.get()), 2);  // version 3
    // Subject and issuer are checked the same way, since the certificate is self-signed.
    for (X509_NAME* name : {X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())}) {
        EXPECT_EQ(nameEntry(name, NID_countryName), "XY");
        EXPECT_EQ(nameEntry(name, NID_stateOrProvinceName), "Some-State");
        EXPECT_EQ(nameEntry(name, NID_organizationName), "Some Imaginary Company");
    }
    struct tm notBefore {
    }, notAfter{};
    // ASN1_TIME_to_tm returns 1 on success; timegm then reads the fields as UTC.
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(cert.get()), &notBefore), 1);
    ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notAfter(cert.get()), &notAfter), 1);
    EXPECT_EQ(timegm(&notBefore), 1642606135);  // 2022-01-19 15:28:55 UTC
    EXPECT_EQ(timegm(&notAfter), 1674142135);   // 2023-01-19 15:28:55 UTC

    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(cert.get())), 4096);
    EXPECT_EQ(X509_check_ca(cert.get()), 1);
    int critical = -1;
    // X509_get_ext_d2i decodes the extension and reports whether it is critical; the test owns the
    // result and frees it.
    auto* constraints =
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert.get(), NID_basic_constraints, &critical, nullptr));
    ASSERT_NE(constraints, nullptr);
    EXPECT_TRUE(constraints->ca);
    EXPECT_EQ(critical, 1);
    BASIC_CONSTRAINTS_free(constraints);
    // Both the subject and the authority key identifier are present.
    EXPECT_NE(X509_get0_subject_key_id(cert.get()), nullptr);
    EXPECT_NE(X509_get0_authority_key_id(cert.get()), nullptr);
    EXPECT_EQ(X509_get_ext_by_NID(cert.get(), NID_subject_alt_name, -1), -1);  // no DNS names
    EXPECT_EQ(X509_check_issued(cert.get(), cert.get()), X509_V_OK);           // self-signed
}

}  // namespace
}  // namespace gvx::world
