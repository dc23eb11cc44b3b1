// `run -U <id>`: the bundle the run made is uploaded to the service and finalized.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/upload_service.h"
#include "testsupport/dropping_relay.h"
#include "testsupport/subprocess.h"

namespace gvx::uploader {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(RunWithUploadID, UploadsTheBundleItMade) {
    char pattern[] = "/tmp/gvx-run-upload-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "storage/r1/services/runners/containers/docker");
    fs::create_directories(root / "out");

    testing::UploadService service;
    service.AddUpload("run-upload-id");
    auto r = testsupport::RunProcess(GVX_BINARY,
                                     {"run", "-f", (root / "storage").string(), "-t", (root / "out").string(),
                                      "--disableApiCalls", "-U", "run-upload-id"},
                                     {{"GVX_UPLOAD_URL", service.URL()}}, root.string());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Finished creating file: "));
    EXPECT_THAT(r.out, HasSubstr("File successfully uploaded and finalized\n"));
    EXPECT_TRUE(service.Problems().empty()) << ::testing::PrintToString(service.Problems());
    EXPECT_EQ(service.Finalized().count("run-upload-id"), 1u);
    fs::remove_all(root);
}

// The resume file a run must leave: a record per finished part of `path` cut at `partSize`,
// keys in byte order. The digests come from Python's hashlib, not from the program.
std::string expectedResumeFile(const fs::path& path, const std::string& id, long long partSize,
                               const std::vector<int>& finished) {
    std::string numbers;
    for (int nr : finished) numbers += (numbers.empty() ? "" : ",") + std::to_string(nr);
    auto r = testsupport::RunProcess(
        "/usr/bin/python3", {"-c",
                             "import hashlib,json,sys\n"
                             "path,uid,size=sys.argv[1],sys.argv[2],int(sys.argv[3])\n"
                             "data=open(path,'rb').read()\n"
                             "fd=hashlib.sha256(data).hexdigest()\n"
                             "rec={}\n"
                             "for nr in map(int,sys.argv[4].split(',')):\n"
                             "  pd=hashlib.sha256(data[(nr-1)*size:nr*size]).hexdigest()\n"
                             "  rec[uid+'-'+fd+'-'+pd]={'UploadID':uid,'FileDigest':fd,'PartNr':nr,'Digest':pd}\n"
                             "sys.stdout.write(json.dumps(dict(sorted(rec.items())),separators=(',',':')))\n",
                             path.string(), id, std::to_string(partSize), numbers});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr long long kPart = 50LL * 1024 * 1024;

// The connection of part 2 is cut after its head and 64 KiB of its body: that part fails, the
// others are sent and recorded in the resume file, nothing is finalized.
TEST(UploadCommand, APartWhoseConnectionDropsFailsAndTheResumeFileHoldsTheOthers) {
    char pattern[] = "/tmp/gvx-upload-drop-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path file = root / "f.bin";
    {
        // Three parts, each with its own bytes so that a part recorded under the wrong number shows.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2 * kPart + 1000), 0);
        const char marks[] = "abc";
        for (int nr = 0; nr < 3; ++nr) ASSERT_EQ(::pwrite(fd, &marks[nr], 1, nr * kPart), 1);
        ::close(fd);
    }
    testing::UploadService service;
    service.AddUpload("up-1");
    testsupport::DroppingRelay relay(service.URL(), "&part_number=2 ", 64 * 1024);

    auto r = testsupport::RunProcess(GVX_BINARY, {"upload", "-U", "up-1", file.string()},
                                     {{"GVX_UPLOAD_URL", relay.BaseUrl()}}, root.string());

    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_GE(relay.Drops(), 1);
    EXPECT_THAT(r.out, HasSubstr("\n[ERROR] Failed to upload 1 parts\n"));
    EXPECT_THAT(r.out, HasSubstr("* Uploading part 2 failed: Failed to get HTTP response: "));
    EXPECT_THAT(r.out, HasSubstr("------ Upload metadata stored to up-1.json -----\n"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Finalizing")));
    EXPECT_EQ(service.FinalizeRequests(), 0);
    EXPECT_EQ(readFile(root / "up-1.json"), expectedResumeFile(file, "up-1", kPart, {1, 3}));
    fs::remove_all(root);
}

// `run -U` whose upload fails in the middle of its only part: the run's bundle is finished and
// kept, the upload says what failed, the status is 1 and the resume file lies in the working
// folder (with no finished part in it).
TEST(RunWithUploadID, AnUploadWhoseConnectionDropsEndsWithStatusOneAndKeepsTheBundle) {
    char pattern[] = "/tmp/gvx-run-upload-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::create_directories(root / "storage/r1/services/runners/containers/docker");
    fs::create_directories(root / "storage/r1/services/proxy/logs");
    {
        // Random bytes do not compress: the bundle's only part is larger than what the relay keeps.
        std::ofstream big(root / "storage/r1/services/proxy/logs/big.log", std::ios::binary);
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::string bytes(1 << 20, '\0');
        random.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        big << bytes;
    }
    fs::create_directories(root / "out");
    testing::UploadService service;
    service.AddUpload("run-upload-id");
    testsupport::DroppingRelay relay(service.URL(), "&part_number=1 ", 64 * 1024);

    auto r = testsupport::RunProcess(GVX_BINARY,
                                     {"run", "-f", (root / "storage").string(), "-t", (root / "out").string(),
                                      "--disableApiCalls", "-U", "run-upload-id"},
                                     {{"GVX_UPLOAD_URL", relay.BaseUrl()}}, root.string());

    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_GE(relay.Drops(), 1);
    EXPECT_THAT(r.out, HasSubstr("Finished creating file: "));
    EXPECT_THAT(r.out, HasSubstr("\nUploading the file in 1 parts with "));
    EXPECT_THAT(r.out, HasSubstr("* Uploading part 1 failed: Failed to get HTTP response: "));
    EXPECT_THAT(r.out, HasSubstr("Run the command again to retry uploading failed parts\n"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("File successfully uploaded")));
    EXPECT_EQ(service.FinalizeRequests(), 0);
    EXPECT_EQ(readFile(root / "run-upload-id.json"), "{}");
    fs::path bundle;
    for (const auto& e : fs::directory_iterator(root / "out")) {
        if (e.path().string().ends_with(".tar.gz")) bundle = e.path();
    }
    ASSERT_FALSE(bundle.empty());
    EXPECT_EQ(testsupport::RunProcess("/bin/tar", {"-tzf", bundle.string()}).status, 0);
    fs::remove_all(root);
}

}  // namespace
}  // namespace gvx::uploader
