// The client-forwarder collector on a scripted host: which probes run, the records, and the
// skip and error lines.

#include <gmock/gmock.h>

#include "collectors/clientforwarder/clientforwarder_collector.h"
#include "collectors/clientforwarder/probe_address.h"
#include "collectors/systemlogs/support/collector_harness.h"
#include "testsupport/outcome_printer.h"

namespace gvx::collectors::clientforwarder {
namespace {

using collectors::testing::CollectorRun;
using collectors::testing::ScriptedHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Args = std::vector<std::string>;

// The path the collector reads, made from NorvaneFolder "/data" and RunnerName "r1" as collect
// sets them.
constexpr const char* kStateFile = "/data/r1/services/client-forwarder/managed/ensemble-state-file.json";
const collectors::Outcome kDone =
    collectors::Outcome::Collected("collected information on client-forwarder connectivity");
constexpr const char* kSkip = "skipping collection of client forwarder connectivity";

// Every probe answers with its address, as a handshake report names the peer.
world::CommandOutput echoAddress(const std::string&, const std::vector<std::string>& args) {
    return {"CONNECTED to " + args.back() + "\n", Ok()};
}

// What one collector run left behind: its outcome, the argument list of each command it started in
// order, the written connectivity entry and the log lines.
struct Collected {
    collectors::Outcome outcome;
    std::vector<Args> started;
    nlohmann::ordered_json doc;  // null when nothing was written
    std::vector<std::string> log;
};

// A null stateFile leaves the state file absent, which drives the missing-file path; script
// decides each started command's output, and a null script leaves the host with no program at all.
Collected collect(const std::string* stateFile, testsupport::FakeHost::Script script) {
    auto host = ScriptedHost(std::move(script));
    if (stateFile) host->WriteFile(kStateFile, *stateFile);
    CollectorRun run(host);
    run.cfg.NorvaneFolder = "/data";
    run.cfg.RunnerName = "r1";
    Collected out;
    // Default-constructed, so the collector's own probe bound applies.
    ClientForwarderCollector collector;
    EXPECT_EQ(collector.Name(), "client-forwarder");
    out.outcome = collector.Run(run.cfg);
    out.started = host->Started();
    out.log = run.LogRecords();
    auto entries = run.Entries();
    // Parsing only when the entry exists keeps doc null for runs that wrote nothing, which the
    // skip test checks.
    if (entries.count("system/clientforwarder-connectivity.json")) {
        out.doc = nlohmann::ordered_json::parse(entries["system/clientforwarder-connectivity.json"].data);
    }
    return out;
}

std::vector<std::string> summary(const nlohmann::ordered_json& doc) {
    std::vector<std::string> out;
    for (const auto& r : doc) {
        out.push_back(r["CoordinatorName"].get<std::string>() + " " + r["PortType"].get<std::string>() + " " +
                      r["Hostname"].get<std::string>() + " " + std::to_string(r["Port"].get<int64_t>()) + " | " +
                      r["OpensslOutput"].get<std::string>());
    }
    return out;
}

// Each port read from the file is probed 10000 higher (2191 becomes 12191), and a missing port is
// probed as 10000; an IPv6 host is bracketed in the address but stays bare in the record's
// Hostname.
TEST(ClientForwarder, ProbesEachCoordinatorOnItsThreePortsInOrder) {
    const std::string state = R"({"coordinators": {
        "c1": {"public_hostname": "10.0.0.7", "client_port": 2191, "election_port": 2192, "leader_port": 2193},
        "c2": {"public_hostname": "fd00::7", "client_port": 2191, "election_port": 2192, "leader_port": 2193},
        "c3": {"public_hostname": "coord-3.example"}}})";
    Collected out = collect(&state, echoAddress);
    EXPECT_EQ(out.outcome, kDone);
    EXPECT_THAT(out.started, ElementsAre(Args{"openssl", "s_client", "-connect", "10.0.0.7:12191"},
                                         Args{"openssl", "s_client", "-connect", "10.0.0.7:12192"},
                                         Args{"openssl", "s_client", "-connect", "10.0.0.7:12193"},
                                         Args{"openssl", "s_client", "-connect", "[fd00::7]:12191"},
                                         Args{"openssl", "s_client", "-connect", "[fd00::7]:12192"},
                                         Args{"openssl", "s_client", "-connect", "[fd00::7]:12193"},
                                         Args{"openssl", "s_client", "-connect", "coord-3.example:10000"},
                                         Args{"openssl", "s_client", "-connect", "coord-3.example:10000"},
                                         Args{"openssl", "s_client", "-connect", "coord-3.example:10000"}));
    EXPECT_THAT(summary(out.doc),
                ElementsAre("c1 client 10.0.0.7 12191 | CONNECTED to 10.0.0.7:12191\n",
                            "c1 election 10.0.0.7 12192 | CONNECTED to 10.0.0.7:12192\n",
                            "c1 leader 10.0.0.7 12193 | CONNECTED to 10.0.0.7:12193\n",
                            "c2 client fd00::7 12191 | CONNECTED to [fd00::7]:12191\n",
                            "c2 election fd00::7 12192 | CONNECTED to [fd00::7]:12192\n",
                            "c2 leader fd00::7 12193 | CONNECTED to [fd00::7]:12193\n",
                            "c3 client coord-3.example 10000 | CONNECTED to coord-3.example:10000\n",
                            "c3 election coord-3.example 10000 | CONNECTED to coord-3.example:10000\n",
                            "c3 leader coord-3.example 10000 | CONNECTED to coord-3.example:10000\n"));
    // Comparing the dump fixes the key order of a record as well as its values.
    EXPECT_EQ(
        out.doc[0].dump(),
        R"({"CoordinatorName":"c1","PortType":"client","Hostname":"10.0.0.7","Port":12191,"OpensslOutput":"CONNECTED to 10.0.0.7:12191\n"})");
    EXPECT_THAT(out.log, IsEmpty());
}

// Output that came with a failing exit still becomes a record and is not logged.
TEST(ClientForwarder, FailedProbesAreDataWhenTheyPrintedSomething) {
    const std::string state = R"({"coordinators": {"c1": {"public_hostname": "10.0.0.7"}}})";
    Collected out = collect(&state, [](const std::string&, const std::vector<std::string>&) {
        return world::CommandOutput{"connect:errno=111\n", Error("exit status 1")};
    });
    EXPECT_EQ(out.outcome, kDone);
    ASSERT_EQ(out.doc.size(), 3u);
    EXPECT_EQ(out.doc[2]["OpensslOutput"], "connect:errno=111\n");
    EXPECT_THAT(out.log, IsEmpty());
}

// A probe that could not start printed nothing, so it is logged instead of recorded, and the entry
// is still written, as an empty array; client port 2191 becomes 12191 while the two missing ports
// both give 10000.
TEST(ClientForwarder, NoOpensslMeansLoggedErrorsAndAnEmptyList) {
    const std::string state = R"({"coordinators": {"c1": {"public_hostname": "10.0.0.7", "client_port": 2191}}})";
    Collected out = collect(&state, nullptr);  // the scripted host knows no programs
    EXPECT_EQ(out.outcome, kDone);
    EXPECT_EQ(out.doc, nlohmann::ordered_json::array());
    const std::string notFound = ": exec: \"openssl\": executable file not found in $PATH";
    EXPECT_THAT(out.log, ElementsAre("ERROR\tclient-forwarder\tError connecting to 10.0.0.7:12191" + notFound,
                                     "ERROR\tclient-forwarder\tError connecting to 10.0.0.7:10000" + notFound,
                                     "ERROR\tclient-forwarder\tError connecting to 10.0.0.7:10000" + notFound));
}

// A document with no coordinators key and one with an empty map both write an empty array and
// start nothing.
TEST(ClientForwarder, DocumentsWithoutCoordinatorsGiveAnEmptyList) {
    for (std::string state : {R"({})", R"({"coordinators": {}})"}) {
        Collected out = collect(&state, echoAddress);
        EXPECT_EQ(out.outcome, kDone) << state;
        EXPECT_EQ(out.doc, nlohmann::ordered_json::array()) << state;
        EXPECT_THAT(out.started, IsEmpty());
    }
}

// A missing file is a skip whose cause is the open error, with a WARN line; a file that does not
// parse is a skip with an ERROR line; neither writes the entry or starts a probe.
TEST(ClientForwarder, MissingOrMalformedFileSkipsTheCollection) {
    Collected missing = collect(nullptr, echoAddress);
    EXPECT_EQ(missing.outcome, collectors::Outcome::Skipped(
                                   kSkip, Error(std::string("open ") + kStateFile + ": no such file or directory")));
    EXPECT_TRUE(missing.doc.is_null()) << "nothing is written";
    EXPECT_THAT(missing.log,
                ElementsAre(std::string("WARN\tclient-forwarder\tunable to open clientForwarder configuration: open ") +
                            kStateFile + ": no such file or directory"));

    // Truncated JSON, so parsing fails.
    const std::string broken = R"({"coordinators": )";
    Collected malformed = collect(&broken, echoAddress);
    EXPECT_EQ(malformed.outcome.status, collectors::Outcome::Status::Skipped);
    EXPECT_EQ(malformed.outcome.summary, kSkip);
    EXPECT_THAT(malformed.outcome.cause.message(),
                ::testing::StartsWith("unable to parse client forwarder configuration file: "));
    EXPECT_TRUE(malformed.doc.is_null());
    ASSERT_EQ(malformed.log.size(), 1u);
    EXPECT_THAT(
        malformed.log[0],
        ::testing::StartsWith("ERROR\tclient-forwarder\tunable to parse client forwarder configuration file: "));
    EXPECT_THAT(malformed.started, IsEmpty());
}

// Host names come from a file on the host: one that would read as an option, or is no host
// name at all, is never handed to openssl; the other coordinators are still probed.
TEST(ClientForwarder, RefusesAddressesThatAreNoHostNames) {
    // evil, spaces and empty are refused on all three ports, empty having no host name at all;
    // badport's out-of-range client and election ports are refused while its missing leader port
    // is probed as 10000; good is probed three times. That gives 3 + 3 + 3 + 2 = 11 logged
    // refusals and 4 probes.
    const std::string state = R"({"coordinators": {
        "evil": {"public_hostname": "-proxy", "client_port": 1},
        "spaces": {"public_hostname": "a b"},
        "empty": {},
        "badport": {"public_hostname": "10.0.0.8", "client_port": 70000, "election_port": 9223372036854775807},
        "good": {"public_hostname": "10.0.0.9"}}})";
    Collected out = collect(&state, echoAddress);
    EXPECT_EQ(out.outcome, kDone);
    // rfind from position 0 matches only at the start, so this checks that each probed address,
    // the argument after "-connect", begins with "10.0.0.".
    for (const auto& started : out.started) EXPECT_EQ(started[3].rfind("10.0.0.", 0), 0u) << started[3];
    EXPECT_EQ(out.started.size(), 4u);  // badport's leader, and good's three
    EXPECT_EQ(out.doc.size(), 4u);
    EXPECT_EQ(out.log.size(), 11u);
    // The first refusal names the address with the port already raised: client port 1 appears as
    // 10001.
    EXPECT_EQ(out.log[0],
              "ERROR\tclient-forwarder\tError connecting to -proxy:10001: refusing to probe: \"-proxy\" is not an IP "
              "address or host name");
}

// probeAddress takes the final port, so 10000 here is used as it stands.
TEST(ProbeAddress, Forms) {
    // Refused cases: a leading dash that openssl would read as an option, a shell-special
    // character, an empty host, a bracket that ends the IPv6 form early, ports below 0 or above
    // 65535, and a leading dot; an underscore is accepted.
    const struct {
        std::string host;
        int64_t port;
        std::string address;  // empty: refused
    } cases[] = {
        {"10.0.0.7", 12191, "10.0.0.7:12191"},
        {"fd00::7", 12191, "[fd00::7]:12191"},
        {"coord_1.example", 10000, "coord_1.example:10000"},
        {"-connect", 10000, ""},
        {"a;b", 10000, ""},
        {"", 10000, ""},
        {"fd00::7]:1 -x", 1, ""},
        {"host", -1, ""},
        {"host", 65536, ""},
        {".host", 1, ""},
    };
    for (const auto& c : cases) {
        auto got = probeAddress(c.host, c.port);
        if (c.address.empty()) {
            EXPECT_FALSE(got) << c.host;
        } else {
            ASSERT_TRUE(got) << c.host;
            EXPECT_EQ(*got, c.address);
        }
    }
}

}  // namespace
}  // namespace gvx::collectors::clientforwarder
