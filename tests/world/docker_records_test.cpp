// Engine records: the fields the program reads, the documents kept whole for writing out, the
// empty records, and the body of a create request.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "world/docker_client.h"

namespace gvx::world {
namespace {

using nlohmann::ordered_json;

// A container as the Engine lists it, members in the Engine's order.
constexpr const char* kContainer = R"({
  "Id": "0123456789abcdef0123456789abcdef",
  "Names": ["/frc-zookeeper-servers-zookeeper", "/alias"],
  "Image": "docker.norvane.co/cloud/norvane-gvx:3.7.0",
  "ImageID": "sha256:aa",
  "Command": "/sbin/init",
  "Created": 1700000000,
  "Ports": [{"IP": "0.0.0.0", "PrivatePort": 2181, "PublicPort": 2191, "Type": "tcp"},
            {"PrivatePort": 8080, "Type": "tcp"}],
  "Labels": {"co.norvane.cloud.runner.container_name": "zookeeper", "org.label-schema.version": "3.7.0-latest"},
  "State": "running",
  "Status": "Up 2 hours",
  "HostConfig": {"NetworkMode": "default"},
  "NetworkSettings": {"Networks": {
    "bridge": {"IPAMConfig": null, "NetworkID": "n1", "Gateway": "172.17.0.1", "IPAddress": "172.17.0.2",
               "IPPrefixLen": 16},
    "podman": {"Gateway": "10.88.0.1"}}},
  "Mounts": [{"Type": "bind", "Source": "/mnt/data/norvane/r1/services/zookeeper/logs",
              "Destination": "/app/logs", "Mode": "", "RW": true, "Propagation": "rprivate"}]
})";

// Checks both the typed fields and that Document holds the parsed JSON verbatim. That way a list
// written back out has the Engine's members, including those no field reads.
TEST(DockerRecords, ContainerSummaryKeepsReadFieldsAndWholeDocument) {
    // ordered_json keeps members in insertion order, which is what lets the dump() comparisons
    // below match the Engine's order.
    auto doc = ordered_json::parse(kContainer);
    auto c = ContainerSummaryFromJSON(doc);
    // On failure the streamed message shows why the record was refused.
    ASSERT_TRUE(c.has_value()) << c.error().message();
    EXPECT_EQ(c->Id, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(c->Names.size(), 2u);
    EXPECT_EQ(c->Names[0], "/frc-zookeeper-servers-zookeeper");
    EXPECT_EQ(c->Labels.at("org.label-schema.version"), "3.7.0-latest");
    ASSERT_EQ(c->Ports.size(), 2u);
    EXPECT_EQ(c->Ports[0].PublicPort, 2191);
    EXPECT_EQ(c->Ports[0].PrivatePort, 2181);
    EXPECT_EQ(c->Ports[1].PublicPort, 0);  // not published
    EXPECT_EQ(c->NetworkSettings.Networks.at("bridge").Gateway, "172.17.0.1");
    // Networks is keyed by network name, and an entry holding only Gateway still reads.
    EXPECT_EQ(c->NetworkSettings.Networks.at("podman").Gateway, "10.88.0.1");
    ASSERT_EQ(c->Mounts.size(), 1u);
    EXPECT_EQ(c->Mounts[0].Source, "/mnt/data/norvane/r1/services/zookeeper/logs");
    EXPECT_EQ(c->Mounts[0].Destination, "/app/logs");
    EXPECT_TRUE(c->Mounts[0].RW);
    // Written out unchanged: members the client does not read, and the Engine's member order.
    EXPECT_EQ(c->Document.dump(), doc.dump());
    // ListDocument puts the kept documents into a JSON array in order.
    EXPECT_EQ(ListDocument(std::vector<ContainerSummary>{*c}).dump(), "[" + doc.dump() + "]");
    // No records give an empty array, not null.
    EXPECT_EQ(ListDocument(std::vector<ContainerSummary>{}).dump(), "[]");
}

// Members that are missing, null or of the wrong type read as empty values instead of making the
// whole record fail.
TEST(DockerRecords, MissingNullAndOddMembersReadAsEmpty) {
    // The ports test two ways to be odd: "80" is a string, and 70000 is above the largest port
    // number, 65535.
    auto c = ContainerSummaryFromJSON(ordered_json::parse(
        R"({"Id": "x", "Names": null, "Labels": null, "Ports": [{"PublicPort": "80"}, {"PublicPort": 70000}],
            "NetworkSettings": {"Networks": null}, "Mounts": null, "Created": "yesterday"})"));
    ASSERT_TRUE(c.has_value()) << c.error().message();
    EXPECT_EQ(c->Id, "x");
    EXPECT_TRUE(c->Names.empty());
    EXPECT_TRUE(c->Labels.empty());
    ASSERT_EQ(c->Ports.size(), 2u);
    EXPECT_EQ(c->Ports[0].PublicPort, 0);
    EXPECT_EQ(c->Ports[1].PublicPort, 0);
    EXPECT_TRUE(c->NetworkSettings.Networks.empty());
    // Created given as text reads as 0.
    EXPECT_EQ(c->Created, 0);

    // A null RepoTags reads as no tags, in the same way as Names above.
    auto image = ImageSummaryFromJSON(ordered_json::parse(R"({"Id": "sha256:1", "RepoTags": null})"));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->RepoTags.empty());

    // Only a JSON object is accepted as a record. An array, null, a string or a number is refused
    // by every reader alike.
    for (const char* wrong : {"[]", "null", "\"text\"", "7"}) {
        SCOPED_TRACE(wrong);
        auto doc = ordered_json::parse(wrong);
        EXPECT_FALSE(ContainerSummaryFromJSON(doc).has_value());
        EXPECT_FALSE(ImageSummaryFromJSON(doc).has_value());
        EXPECT_FALSE(SystemInfoFromJSON(doc).has_value());
        EXPECT_FALSE(SystemVersionFromJSON(doc).has_value());
        EXPECT_FALSE(ContainerTopFromJSON(doc).has_value());
    }
}

TEST(DockerRecords, ImageTagsAndProcessList) {
    auto image = ImageSummaryFromJSON(ordered_json::parse(
        R"({"Id": "sha256:1", "RepoTags": ["host/norvane-gvx:3.7.0-latest", "other:1"], "Size": 12})"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->RepoTags, (std::vector<std::string>{"host/norvane-gvx:3.7.0-latest", "other:1"}));
    EXPECT_EQ(image->Size, 12);

    // Each process row is kept as a list of strings in the order of Titles, here UID, PID and CMD.
    auto top = ContainerTopFromJSON(ordered_json::parse(
        R"({"Processes": [["root", "1", "sleep 30"], ["root", "7", "sh"]], "Titles": ["UID", "PID", "CMD"]})"));
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->Titles, (std::vector<std::string>{"UID", "PID", "CMD"}));
    ASSERT_EQ(top->Processes.size(), 2u);
    EXPECT_EQ(top->Processes[1], (std::vector<std::string>{"root", "7", "sh"}));
}

// Every leaf of an empty record is empty, zero, false or null.
void expectAllEmpty(const ordered_json& j, const std::string& where) {
    // Objects and arrays recurse. For an array, items() gives the index as the key, so a path
    // reads like info.Warnings.0.
    if (j.is_object() || j.is_array()) {
        for (const auto& [k, v] : j.items()) expectAllEmpty(v, where + "." + k);
        return;
    }
    // Numbers are compared as double, so 0, 0u and 0.0 all count as empty.
    bool empty = j.is_null() || (j.is_string() && j.get<std::string>().empty()) || (j.is_boolean() && !j.get<bool>()) ||
                 (j.is_number() && j.get<double>() == 0);
    EXPECT_TRUE(empty) << where << " = " << j.dump();
}

// Default-built records are not blank JSON. They carry the listed members with empty values, so
// writing out a record that was never read still gives that shape.
TEST(DockerRecords, DefaultRecordsHoldTheEmptyDocuments) {
    SystemInfo info;
    ASSERT_TRUE(info.Document.is_object());
    for (const char* key : {"ID", "Containers", "Images", "Driver", "KernelVersion", "OperatingSystem", "NCPU",
                            "MemTotal", "Name", "ServerVersion", "Swarm", "Warnings"}) {
        EXPECT_TRUE(info.Document.contains(key)) << key;
    }
    expectAllEmpty(info.Document, "info");
    EXPECT_EQ(info.Document.begin().key(), "ID");  // the Engine's member order

    SystemVersion version;
    // The whole default document is pinned, including the nested Platform object and the member
    // order.
    EXPECT_EQ(
        version.Document.dump(),
        R"({"Platform":{"Name":""},"Version":"","ApiVersion":"","GitCommit":"","GoVersion":"","Os":"","Arch":""})");

    // A record read from the Engine carries the Engine's document instead.
    auto read = SystemVersionFromJSON(ordered_json::parse(R"({"Version": "4.3.1", "ApiVersion": "1.41"})"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Version, "4.3.1");
    // Document is the JSON as read, not merged with the defaults. Members missing from the input,
    // such as Os, are missing here too.
    EXPECT_EQ(read->Document.dump(), R"({"Version":"4.3.1","ApiVersion":"1.41"})");
}

// Only set members are sent, and the writer fixes their order. Cmd comes before Image here, even
// though Image was set first.
TEST(DockerRecords, CreateBodySendsOnlyWhatIsSet) {
    ContainerConfig config;
    config.Image = "host/norvane-gvx:3.7.0";
    config.Cmd = {"java", "-jar", "/tool.jar", "node-stats"};
    HostConfig host;
    host.AutoRemove = true;
    host.Binds = {"/tmp/diag:/diagnostics_output"};
    // The fourth Mount value is the read-only flag. false leaves ReadOnly out of the JSON, and
    // true writes it.
    host.Mounts = {Mount{"bind", "/tmp/diag", "/diagnostics_output", false},
                   Mount{"bind", "/data/zk", "/zk_data", true}};
    EXPECT_EQ(ContainerCreateBody(config, host, nullptr).dump(),
              R"({"Cmd":["java","-jar","/tool.jar","node-stats"],"Image":"host/norvane-gvx:3.7.0",)"
              R"("HostConfig":{"Binds":["/tmp/diag:/diagnostics_output"],"AutoRemove":true,)"
              R"("Mounts":[{"Type":"bind","Source":"/tmp/diag","Target":"/diagnostics_output"},)"
              R"({"Type":"bind","Source":"/data/zk","Target":"/zk_data","ReadOnly":true}]}})");

    // No entry point member unless one is given: the image's own stays in place.
    ContainerConfig minimal;
    minimal.Image = "i";
    // With nothing set, HostConfig is still sent as an empty object, while the unset config
    // members are left out.
    EXPECT_EQ(ContainerCreateBody(minimal, HostConfig{}, nullptr).dump(), R"({"Image":"i","HostConfig":{}})");

    ContainerConfig full = minimal;
    full.Entrypoint = {"/bin/sh"};
    full.User = "1000:1000";
    full.Labels = {{"k", "v"}};
    full.Env = {"A=1"};
    full.ExposedPorts = {"2181/tcp"};
    HostConfig published;
    // Inside a binding the empty HostIp is still written, while HostConfig's unset members stay
    // out.
    published.PortBindings = {{"2181/tcp", {PortBinding{"", "2191"}}}};
    NetworkingConfig net;
    // An EndpointSettings with nothing set is sent as {} under its network name, whereas the
    // nullptr above left NetworkingConfig out.
    net.EndpointsConfig["podman"] = EndpointSettings{};
    // ExposedPorts, a list of names in the config, becomes an object whose values are empty
    // objects.
    EXPECT_EQ(ContainerCreateBody(full, published, &net).dump(),
              R"({"User":"1000:1000","Env":["A=1"],"ExposedPorts":{"2181/tcp":{}},"Image":"i",)"
              R"("Entrypoint":["/bin/sh"],"Labels":{"k":"v"},)"
              R"("HostConfig":{"PortBindings":{"2181/tcp":[{"HostIp":"","HostPort":"2191"}]}},)"
              R"("NetworkingConfig":{"EndpointsConfig":{"podman":{}}}})");
}

}  // namespace
}  // namespace gvx::world
