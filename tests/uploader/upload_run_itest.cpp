// Whole upload runs against the stand-in service on loopback.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/stalled_listener.h"
#include "uploader/digest.h"
#include "uploader/support/upload_service.h"
#include "uploader/support/workspace.h"
#include "uploader/upload_cmd.h"
#include "uploader/uploader.h"

// Copied in the interrupt test so that the child gets this process's environment plus its work
// directory.
extern char** environ;

namespace gvx::uploader {
namespace {

using testing::Captured;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using testing::UploadService;
using testing::Workspace;

// The 80-character '=' and '-' rules the command prints around its sections; the expected outputs
// are built from them.
const std::string kDouble(80, '=');
const std::string kSingle(80, '-');

std::string sha256(std::string_view bytes) {
    Sha256 sha;
    sha.Update(bytes);
    return sha.HexDigest();
}

// The digest of what Workspace::WriteSparse writes, without holding it.
std::string sparseDigest(long long size, char last) {
    // Hashes size - 1 zero bytes in 1 MiB slices, then the last byte; for 52,428,801 bytes that is
    // exactly 50 full slices of zeros and then 'z'. For size 1 the loop is skipped and only the
    // last byte is hashed.
    Sha256 sha;
    const std::string zeros(1 << 20, '\0');
    for (long long left = size - 1; left > 0; left -= static_cast<long long>(zeros.size())) {
        sha.Update(std::string_view(zeros).substr(0, static_cast<size_t>(std::min<long long>(left, 1 << 20))));
    }
    sha.Update(std::string_view(&last, 1));
    return sha.HexDigest();
}

// Bytes that differ from part to part, so a part sent under the wrong number shows.
std::string patterned(size_t size) {
    std::string s(size, '\0');
    // Byte i is (i * 131 + i / 997) & 0xFF; byte 0 is 0 while byte 1000 is (131000 + 1) & 0xFF =
    // 185, so 1000-byte parts at different offsets differ.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
    return s;
}

struct PartRecord {
    int64_t nr;
    std::string digest;
};

// The resume file as the program must write it: keys in byte order, members in fixed order.
std::string resumeContent(const std::string& id, const std::string& fileDigest, const std::vector<PartRecord>& parts) {
    // The std::map orders keys by byte value. The key joins ID, file digest and part digest, so
    // identical parts share one key and the last one given wins.
    std::map<std::string, std::string> records;
    for (const auto& p : parts) {
        records[id + "-" + fileDigest + "-" + p.digest] = R"({"UploadID":")" + id + R"(","FileDigest":")" + fileDigest +
                                                          R"(","PartNr":)" + std::to_string(p.nr) + R"(,"Digest":")" +
                                                          p.digest + R"("})";
    }
    std::string text = "{";
    // A comma goes before every entry but the first, since text is just "{" until then; with no
    // parts the result is "{}".
    for (const auto& [key, record] : records) text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + record);
    return text + "}";
}

std::vector<PartRecord> partsOf(const std::string& content, size_t partSize) {
    std::vector<PartRecord> parts;
    // Slices at partSize, with a shorter last slice; 4200 bytes at 1000 give parts 1 to 5, part 5
    // being 200 bytes.
    for (size_t off = 0, nr = 1; off < content.size(); off += partSize, ++nr) {
        parts.push_back({static_cast<int64_t>(nr), sha256(content.substr(off, partSize))});
    }
    return parts;
}

struct RunResult {
    int status;
    std::string output;
    // The command's UploadedParts after the run.
    PartMap recorded;
};

class UploadRunTest : public ::testing::Test {
protected:
    // Points the command at this fixture's service unless url is given, captures its output in a
    // temporary file marked as no terminal, and overrides the part size so small files split into
    // several parts.
    RunResult Run(const std::string& path, const std::string& id, int64_t partSize, int workers = 3,
                  std::string url = "", std::chrono::milliseconds stallTime = ServiceRequest::kStallTime) {
        UploadCmd cmd;
        cmd.StallTime = stallTime;
        cmd.UploadID = id;
        cmd.Filepath = path;
        // An empty url means this fixture's service.
        cmd.ApiURL = url.empty() ? service.URL() : url;
        cmd.NumWorkers = workers;
        Captured out;
        RunOptions options;
        options.out = out.File();
        options.terminal = false;
        options.partSize = partSize;
        int status = cmd.Execute(options);
        // Returns the exit status, the captured text and the parts the command recorded.
        return {status, out.Text(), cmd.UploadedParts};
    }

    // Drops the requests counted before an earlier point, so a second run in the same test is
    // judged on its own.
    std::vector<int64_t> RequestsSince(size_t before) const {
        auto all = service.PartRequests();
        return {all.begin() + static_cast<long>(before), all.end()};
    }

    // Every fixture test also fails if the service saw a request out of form.
    void TearDown() override { EXPECT_THAT(service.Problems(), IsEmpty()); }

    // ws is built first, so the working directory is the temporary one before the service starts;
    // it is destroyed last, after the service has stopped.
    Workspace ws;
    UploadService service;
};

TEST_F(UploadRunTest, EmptyFileGoesStraightToFinalize) {
    service.AddUpload("up-1");
    const std::string path = ws.Write("empty.bin", "");

    // The progress bar of an empty file is all '~' at 100%. No part is sent, finalize gets the
    // digest of the empty string, and no resume file is left.
    auto run = Run(path, "up-1", kPartSize, 3);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kDouble + "\nUpload ID: up-1\n" + kSingle + "\nFile:      " + path + "\n" + kDouble +
                              "\n\nComputing SHA256 digest\n" + kSingle + "\n" + "0 B / 0 B [" + std::string(63, '~') +
                              "] 100%\n" + "------ " + sha256("") + " --------\n" +
                              "\nUploading the file in 0 parts with 3 workers\n" + kSingle + "\n" +
                              "\nFinalizing the file\n" + kSingle + "\n" +
                              "File successfully uploaded and finalized\n" + "--> " + service.URL() + "/d/s-up-1\n");
    EXPECT_THAT(service.PartRequests(), IsEmpty());
    EXPECT_EQ(service.Finalized().at("up-1"), sha256(""));
    EXPECT_FALSE(ws.Exists("up-1.json"));
}

TEST_F(UploadRunTest, PartsFollowTheFileSizeAtThePartBoundary) {
    struct Case {
        long long size;
        std::vector<size_t> partSizes;
    };
    // These cases take kPartSize as 52,428,800 bytes: a file one byte longer gets a second part of
    // 1 byte.
    const Case cases[] = {{52'428'800, {52'428'800}}, {52'428'801, {52'428'800, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string id = "up-" + std::to_string(c.size);
        service.AddUpload(id);
        // Sparse, so 50 MiB is neither held in memory nor written out.
        const std::string path = ws.WriteSparse(id + ".bin", c.size);
        // All cases share one service, so only the parts received after this count belong to this
        // case.
        const size_t before = service.Received().size();

        auto run = Run(path, id, kPartSize, 2);

        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("\nUploading the file in " + std::to_string(c.partSizes.size()) +
                                          " parts with 2 workers\n"));
        std::vector<size_t> sizes;
        auto received = service.Received();
        for (size_t i = before; i < received.size(); ++i) sizes.push_back(received[i].size);
        // Unordered because the workers send parts in parallel.
        EXPECT_THAT(sizes, UnorderedElementsAreArray(c.partSizes));
        EXPECT_EQ(service.Finalized().at(id), sparseDigest(c.size, 'z'));
        EXPECT_THAT(run.output, EndsWith("--> " + service.URL() + "/d/s-" + id + "\n"));
    }
}

TEST_F(UploadRunTest, PartsGoUpInParallelWithTheirNumbersAndFileName) {
    service.AddUpload("up-1");
    const std::string content = patterned(4500);
    const std::string path = ws.Write("a b.bin", content);

    // 4500 bytes at 1000 per part give five parts, the last of 500 bytes.
    auto run = Run(path, "up-1", 1000, 3);

    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(service.PartRequests(), UnorderedElementsAre(1, 2, 3, 4, 5));
    for (const auto& part : service.Received()) {
        EXPECT_EQ(part.filename, "a b.bin");
        // The space is sent as '+' in the raw query and decoded back to a space by the server.
        EXPECT_THAT(part.rawQuery, HasSubstr("&filename=a+b.bin&"));
    }
    EXPECT_EQ(service.Finalized().at("up-1"), sha256(content));
    for (int nr = 1; nr <= 5; ++nr) {
        EXPECT_THAT(run.output, HasSubstr("\nPart " + std::to_string(nr) + "   [~"));
    }
    EXPECT_EQ(run.recorded.size(), 5u);
    // A run with no failed part writes no resume file.
    EXPECT_FALSE(ws.Exists("up-1.json"));
}

TEST_F(UploadRunTest, ConflictCountsAsAcceptedAndIsRecorded) {
    service.AddUpload("up-1");
    // Part 2 is kept but answered 409, and the run must still count it as uploaded.
    service.ConflictParts({2});
    const std::string content = patterned(2500);
    const std::string path = ws.Write("f.bin", content);

    auto run = Run(path, "up-1", 1000);

    EXPECT_EQ(run.status, 0) << run.output;
    const std::string fileDigest = sha256(content);
    // The record key for part 2 is built from the digest of bytes 1000 to 1999.
    const std::string key = "up-1-" + fileDigest + "-" + sha256(content.substr(1000, 1000));
    ASSERT_TRUE(run.recorded.count(key));
    EXPECT_EQ(run.recorded.at(key), (Part{"up-1", fileDigest, 2, sha256(content.substr(1000, 1000))}));
    EXPECT_EQ(service.Finalized().at("up-1"), fileDigest);
}

TEST_F(UploadRunTest, FailedPartsLeaveAResumeFileAndTheNextRunSendsOnlyThem) {
    service.AddUpload("up-1");
    // Parts 2 and 4 of the five parts of 4200 bytes are answered 500.
    service.FailParts({2, 4});
    const std::string content = patterned(4200);
    const std::string path = ws.Write("f.bin", content);
    const std::string fileDigest = sha256(content);
    const auto parts = partsOf(content, 1000);

    auto first = Run(path, "up-1", 1000);

    EXPECT_EQ(first.status, 1);
    EXPECT_THAT(first.output, HasSubstr("\n[ERROR] Failed to upload 2 parts\n" + kSingle + "\n* Uploading part "));
    EXPECT_THAT(first.output, HasSubstr("* Uploading part 2 failed: HTTP error: 500 Internal Server Error\n"));
    EXPECT_THAT(first.output, HasSubstr("* Uploading part 4 failed: HTTP error: 500 Internal Server Error\n"));
    EXPECT_THAT(first.output, HasSubstr("Part 2   [ERROR] ["));
    EXPECT_THAT(first.output,
                EndsWith("------ Upload metadata stored to up-1.json -----\n\n" + kDouble +
                         "\n\n             Run the command again to retry uploading failed parts\n" + kDouble + "\n"));
    EXPECT_THAT(first.output, Not(HasSubstr("Finalizing")));
    EXPECT_EQ(service.FinalizeRequests(), 0);
    // Only parts 1, 3 and 5 (indexes 0, 2 and 4) are recorded as uploaded.
    const std::string resume = resumeContent("up-1", fileDigest, {parts[0], parts[2], parts[4]});
    EXPECT_EQ(ws.Read("up-1.json"), resume);
    struct stat st {};
    ASSERT_EQ(::stat(ws.Path("up-1.json").c_str(), &st), 0);
    // Masked with 07777 so that only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the resume file is its owner's only";

    // With failures cleared, the second run skips 1, 3 and 5 from the resume file and sends only 2
    // and 4.
    service.FailParts({});
    const size_t before = service.PartRequests().size();
    auto second = Run(path, "up-1", 1000);

    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_THAT(RequestsSince(before), UnorderedElementsAre(2, 4));
    for (int nr : {1, 3, 5}) {
        EXPECT_THAT(second.output, HasSubstr("Part " + std::to_string(nr) + "   [SKIPPED] [xxxx"));
    }
    EXPECT_EQ(service.Finalized().at("up-1"), fileDigest);
    // A successful run neither deletes nor rewrites the resume file.
    EXPECT_EQ(ws.Read("up-1.json"), resume) << "a successful run leaves the resume file as it was";
}

TEST_F(UploadRunTest, EveryPartRecordedSendsNoPartAndFinalizes) {
    service.AddUpload("up-1");
    const std::string content = patterned(3000);
    const std::string path = ws.Write("f.bin", content);
    // The service holds the parts from an earlier run that failed at finalize.
    service.FailParts({});
    // The first run gets every part accepted and then fails at finalize, which leaves a resume
    // file holding all three parts.
    service.SetFinalizeAnswer(500, "");
    ASSERT_EQ(Run(path, "up-1", 1000).status, 1);
    service.SetFinalizeAnswer(0, "");
    const size_t before = service.PartRequests().size();

    auto run = Run(path, "up-1", 1000);

    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(RequestsSince(before), IsEmpty());
    for (int nr = 1; nr <= 3; ++nr) {
        // A skipped part shows a full bar of 54 'x' at 100%.
        EXPECT_THAT(run.output,
                    HasSubstr("\nPart " + std::to_string(nr) + "   [SKIPPED] [" + std::string(54, 'x') + "] 100%\n"));
    }
    EXPECT_EQ(service.Finalized().at("up-1"), sha256(content));
}

TEST_F(UploadRunTest, IdenticalPartsAreEachSentUnderTheirOwnNumber) {
    service.AddUpload("up-1");
    const std::string block = patterned(1000);
    const std::string content = block + block + block;
    const std::string path = ws.Write("f.bin", content);
    const std::string fileDigest = sha256(content);

    // All three share one key; only part 2 gets through the first time.
    service.FailParts({1, 3});
    // Three identical 1000-byte blocks share one record key.
    auto first = Run(path, "up-1", 1000);
    EXPECT_EQ(first.status, 1);
    EXPECT_THAT(service.PartRequests(), UnorderedElementsAre(1, 2, 3));
    EXPECT_EQ(ws.Read("up-1.json"), resumeContent("up-1", fileDigest, {{2, sha256(block)}}));

    service.FailParts({});
    auto second = Run(path, "up-1", 1000);

    EXPECT_EQ(second.status, 0) << second.output;
    // The first run sent exactly three part requests, so everything after index 3 belongs to the
    // second run.
    EXPECT_THAT(RequestsSince(3), UnorderedElementsAre(1, 3));
    EXPECT_THAT(second.output, HasSubstr("Part 2   [SKIPPED] "));
    EXPECT_EQ(service.Finalized().at("up-1"), fileDigest);
}

TEST_F(UploadRunTest, UnusableResumeFileIsReportedAndEveryPartSent) {
    struct Case {
        std::string name;
        std::string content;  // empty: a directory stands in the file's place
        std::string line;
    };
    // Each unusable resume file gives a warning line; the run goes on, sends both parts of the
    // 1500-byte file and succeeds.
    const Case cases[] = {
        {"garbage", "not json", "[!] Failed to load previously uploaded parts: failed to parse metadata: "},
        {"list", "[1,2]",
         "[!] Failed to load previously uploaded parts: failed to parse metadata: the content is "
         "not a JSON object\n"},
        {"badrecord", R"({"k":{"PartNr":"one"}})",
         "[!] Failed to load previously uploaded parts: failed to parse metadata: record \"k\": member \"PartNr\" "
         "is not a 64-bit integer\n"},
        {"dir", "",
         "[!] Failed to load previously uploaded parts: failed to load metadata file: read dir.json: is "
         "a directory\n"},
    };
    const std::string content = patterned(1500);
    const std::string path = ws.Write("f.bin", content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own upload ID, so each reads its own resume file.
        service.AddUpload(c.name);
        if (c.content.empty()) {
            std::filesystem::create_directory(ws.Path(c.name + ".json"));
        } else {
            ws.Write(c.name + ".json", c.content);
        }
        const size_t before = service.PartRequests().size();

        auto run = Run(path, c.name, 1000);

        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.line));
        EXPECT_THAT(RequestsSince(before), UnorderedElementsAre(1, 2));
    }
}

// A service that stops taking a part's bytes (and never answers) fails that part once no byte
// moved for the stall time; the other parts go on, and the resume file holds them.
TEST_F(UploadRunTest, APartThatStallsFailsAndTheResumeFileHoldsTheOthers) {
    service.AddUpload("up-1");
    // Shared with the service's handler thread, which may still be waking up after this test's
    // body has ended (the service stops later, with the fixture).
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool released = false;
    };
    // Held through shared_ptr so that the handler thread, which may wake after the test body has
    // ended, still has a live Gate.
    auto gate = std::make_shared<Gate>();
    // The hook blocks the handler for part 2 before its body is read, so that part's bytes stop
    // moving and no answer comes.
    service.OnPart([gate](int64_t nr) {
        if (nr != 2) return;
        std::unique_lock lock(gate->mu);
        gate->cv.wait(lock, [&] { return gate->released; });  // until the test is done: the service hangs
    });
    const std::string content = patterned(3000);
    const std::string path = ws.Write("f.bin", content);
    const auto parts = partsOf(content, 1000);
    // Left readable to others by an earlier version: rewritten as its owner's only.
    ws.Write("up-1.json", "{}");
    ASSERT_EQ(::chmod(ws.Path("up-1.json").c_str(), 0644), 0);

    // A stall time of one second keeps the test short.
    auto run = Run(path, "up-1", 1000, 3, "", std::chrono::seconds(1));
    {
        // Released only after the run, so that the blocked handler can return and the fixture's
        // service can stop.
        std::lock_guard lock(gate->mu);
        gate->released = true;
    }
    gate->cv.notify_all();

    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("\n[ERROR] Failed to upload 1 parts\n"));
    EXPECT_THAT(run.output, HasSubstr("* Uploading part 2 failed: Failed to get HTTP response: "));
    // The "{}" file is replaced by the records of parts 1 and 3.
    EXPECT_EQ(ws.Read("up-1.json"), resumeContent("up-1", sha256(content), {parts[0], parts[2]}));
    struct stat st {};
    ASSERT_EQ(::stat(ws.Path("up-1.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(service.FinalizeRequests(), 0);
}

// Parts failed and their record cannot be written (a folder holds the name): said, status 1.
TEST_F(UploadRunTest, AResumeFileThatCannotBeStoredIsReported) {
    service.AddUpload("up-1");
    service.FailParts({1});
    const std::string path = ws.Write("f.bin", patterned(2000));
    // A directory holds the resume file's name, so storing the records fails.
    std::filesystem::create_directory(ws.Path("up-1.json"));

    auto run = Run(path, "up-1", 1000);

    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("* Uploading part 1 failed: HTTP error: 500 Internal Server Error\n"));
    EXPECT_THAT(run.output, EndsWith("[!] Error storing metadata about successfully uploaded parts\n"));
    // The directory is left in place.
    EXPECT_TRUE(std::filesystem::is_directory(ws.Path("up-1.json")));
}

// Records made for another file (another whole-file digest) skip nothing.
TEST_F(UploadRunTest, RecordsOfAnotherFilesDigestSkipNothing) {
    service.AddUpload("up-1");
    const std::string content = patterned(2000);
    const std::string path = ws.Write("f.bin", content);
    std::string other = content;
    // Flipping the low bit of the last byte changes the file digest while leaving part 1's bytes
    // alone.
    other[1999] ^= 1;
    // Same upload, same part digests for part 1, but the file digest of the other content.
    ws.Write("up-1.json", resumeContent("up-1", sha256(other), partsOf(content, 1000)));

    auto run = Run(path, "up-1", 1000);

    EXPECT_EQ(run.status, 0) << run.output;
    // Both parts are sent, because no record carries this file's digest.
    EXPECT_THAT(service.PartRequests(), UnorderedElementsAre(1, 2));
    EXPECT_THAT(run.output, Not(HasSubstr("[SKIPPED]")));
}

TEST_F(UploadRunTest, MissingUploadEndsTheRunBeforeAnythingElse) {
    service.AddUpload("up-1");
    const std::string path = ws.Write("f.bin", "data");
    struct Case {
        std::string id;
        std::string url;  // empty: the stand-in
        std::string output;
    };
    // closed gives an address for the HEAD request to fail against.
    testsupport::ClosedPort closed;
    // "nope" sends one HEAD and gets 404. "../up-1" is refused before any request, with "invalid
    // upload ID". The closed address and the ftp scheme make the HEAD itself fail, so only the
    // start of that output is checked.
    const Case cases[] = {
        {"nope", "", "[!] The upload with ID \"nope\" does not exist\n"},
        {"../up-1", "", "[!] The upload with ID \"../up-1\" does not exist\nError: invalid upload ID\n"},
        {"up-1", "http://" + closed.Address(), "[!] The upload with ID \"up-1\" does not exist\nError: HEAD "},
        {"up-1", "ftp://127.0.0.1", "[!] The upload with ID \"up-1\" does not exist\nError: HEAD "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.url);
        const int headsBefore = service.HeadRequests();

        auto run = Run(path, c.id, 1000, 2, c.url);

        EXPECT_EQ(run.status, 1);
        // Output ending in a newline is compared whole; otherwise only its start is.
        if (c.output.ends_with('\n')) {
            EXPECT_EQ(run.output, c.output);
        } else {
            EXPECT_THAT(run.output, StartsWith(c.output));
        }
        // Only the "nope" case reaches this service.
        EXPECT_EQ(service.HeadRequests(), headsBefore + (c.id == "nope" ? 1 : 0));
    }
    EXPECT_THAT(service.PartRequests(), IsEmpty());
    EXPECT_FALSE(ws.Exists("up-1.json"));
    EXPECT_FALSE(ws.Exists("nope.json"));
}

TEST_F(UploadRunTest, FinalizeFailures) {
    struct Case {
        std::string id;
        int status;
        std::string body;
        std::string line;
        bool resumeFile;
    };
    // "rejected" fails at finalize with 500 and stores every part in its resume file. "garbled"
    // gets 200 with a body that is not JSON, so it prints success, then the JSON error, and exits
    // 1 without a resume file.
    const Case cases[] = {
        {"rejected", 500, "",
         "\nError when finalizing the file: 500 Internal Server Error\n------ Upload metadata stored "
         "to rejected.json -----\n",
         true},
        {"garbled", 200, "<html>",
         "File successfully uploaded and finalized\nError loading service JSON response: ", false},
    };
    const std::string content = patterned(1500);
    const std::string path = ws.Write("f.bin", content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        service.AddUpload(c.id);
        service.SetFinalizeAnswer(c.status, c.body);

        auto run = Run(path, c.id, 1000);

        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.output, HasSubstr(c.line));
        // No slug link is printed in either case.
        EXPECT_THAT(run.output, Not(HasSubstr("-->")));
        EXPECT_EQ(ws.Exists(c.id + ".json"), c.resumeFile);
        if (c.resumeFile) {
            EXPECT_EQ(ws.Read(c.id + ".json"), resumeContent(c.id, sha256(content), partsOf(content, 1000)));
        }
    }
}

TEST_F(UploadRunTest, MissingFileIsReportedWithoutLineEnd) {
    service.AddUpload("up-1");
    const std::string path = ws.Path("absent.bin");

    auto run = Run(path, "up-1", 1000);

    EXPECT_EQ(run.status, 1);
    // The error message ends without a line break.
    EXPECT_THAT(run.output, EndsWith("\n[!] Error opening file: open " + path + ": no such file or directory"));
    EXPECT_THAT(service.PartRequests(), IsEmpty());
}

TEST_F(UploadRunTest, FileCutShortDuringThePartsPhaseEndsTheRun) {
    service.AddUpload("up-1");
    const std::string path = ws.Write("f.bin", patterned(4000));
    // With one worker the main flow hands part 3 over only after part 1 is done, so it finds
    // the file already cut.
    service.OnPart([path](int64_t nr) {
        // Truncates the file to zero bytes when the request for part 1 arrives.
        if (nr == 1) std::filesystem::resize_file(path, 0);
    });

    auto run = Run(path, "up-1", 1000, 1);

    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, EndsWith("\nError reading chunk: unexpected EOF\n"));
    EXPECT_EQ(service.FinalizeRequests(), 0);
    // The run ends on the read error without writing a resume file.
    EXPECT_FALSE(ws.Exists("up-1.json"));
}

// The interrupt ends the process, so it runs in a child: this same test program, started with
// only the test below and told where to work.
TEST(UploadInterruptChild, DISABLED_UploadUntilInterrupted) {
    // In a normal test run this disabled test is skipped; only the spawned child has the variable
    // set.
    const char* dir = std::getenv("GVX_UPLOAD_CHILD_DIR");
    if (dir == nullptr) GTEST_SKIP() << "runs only as the child of the interrupt test";
    std::filesystem::current_path(dir);
    UploadService service;
    service.AddUpload("up-int");
    // Each part request signals the process and then sleeps 30 seconds, so the part is still in
    // flight when the exit callback runs.
    service.OnPart([](int64_t) {
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(30));
    });
    ::setenv("GVX_UPLOAD_URL", service.URL().c_str(), 1);
    // 3000 bytes make a single part, as the parent's "1 parts" check shows.
    std::ofstream("f.bin") << patterned(3000);
    // Ends the process the way the command layer does, with status 1.
    RunUpload("f.bin", "up-int", [] {
        std::fflush(stdout);
        // _Exit runs no destructors, so stdout is flushed first to get the output into child.out.
        std::_Exit(1);
    });
}

TEST(UploadInterruptTest, SigintDuringThePartsPhaseExitsWithoutAResumeFile) {
    Workspace ws;
    const std::string outPath = ws.Path("child.out");
    std::vector<std::string> env;
    // The child gets this environment plus the directory it works in.
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("GVX_UPLOAD_CHILD_DIR=" + ws.Dir().string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // /proc/self/exe resolves to this test binary on Linux.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter and the flag for disabled tests together run only the child test.
    std::string filter = "--gtest_filter=UploadInterruptChild.DISABLED_UploadUntilInterrupted";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout (fd 1) goes to child.out in the workspace.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls with WNOHANG until a 120 second deadline, then kills and reaps the child so that no
    // process is left behind.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "the interrupted upload did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string output = ws.Read("child.out");
    // The child must have exited on its own, with status 1 from the exit callback.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_THAT(output, HasSubstr("\nUploading the file in 1 parts with "));
    EXPECT_THAT(output, HasSubstr("\nExiting...\n"));
    EXPECT_THAT(output, Not(HasSubstr("Finalizing")));
    // An interrupted run leaves no resume file.
    EXPECT_FALSE(ws.Exists("up-int.json"));
}

}  // namespace
}  // namespace gvx::uploader
