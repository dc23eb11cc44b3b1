// The upload run: header and whole-file digest, the parts phase on the worker slots, then the
// failure summary and resume file, or the finalize step and the link to the upload.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "console/console.h"
#include "runtime/handoff_queue.h"
#include "uploader/digest.h"
#include "uploader/service_request.h"
#include "uploader/signal_watcher.h"
#include "uploader/trust_store.h"
#include "uploader/upload_cmd.h"

namespace gvx::uploader {

namespace {

const std::string kDoubleRule(80, '=');
const std::string kSingleRule(80, '-');
// More than any finalize answer needs; a larger body is cut and then fails to decode.
constexpr size_t kFinalizeBodyLimit = 1 << 20;

// The upload ID becomes a path segment and the resume file's name, so it must not be able to
// point anywhere else.
bool validUploadID(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7F;
    });
}

// The "slug" of the service's answer to the finalize request (a non-string one in JSON form,
// none as ""); the parser's error, or "the answer is not a JSON object".
Result<std::string> finalizedSlug(const std::string& body) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return Error(e.what());
    }
    if (!doc.is_object()) return Error("the answer is not a JSON object");
    auto it = doc.find("slug");
    if (it == doc.end() || it->is_null()) return std::string();
    return it->is_string() ? it->get<std::string>() : it->dump();
}

struct PartJob {
    int64_t partNr;
    int64_t length;
    FileSection section;
};

}  // namespace

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void UploadCmd::recordFailure(std::string text) {
    std::lock_guard lock(failuresMutex_);
    failures_.push_back(std::move(text));
}

void UploadCmd::precomputePartDigests(std::shared_ptr<const UploadFile> file, int64_t size, int64_t partSize) {
    for (size_t i = 0; i < partDigests_.size() && !stopping_.load(); ++i) {
        const int64_t offset = static_cast<int64_t>(i) * partSize;
        FileSection section(file, offset, std::min(partSize, size - offset));
        if (auto digest = computeDigest(section, nullptr)) partDigests_[i] = std::move(*digest);
    }
}

int UploadCmd::Execute(const RunOptions& options) {
    std::FILE* const out = options.out;
    auto print = [out](const std::string& text) { console::PrintLocked(out, text); };
    const bool terminal = options.terminal.value_or(::isatty(::fileno(out)) == 1);
    const int64_t partSize = options.partSize > 0 ? options.partSize : kPartSize;

    // Without CA certificates no answer of an https service can be trusted: say that, rather
    // than reporting the upload as missing after its first request failed.
    if (ApiURL.starts_with("https:") || ApiURL.starts_with("HTTPS:")) {
        if (auto store = FindTrustStore(); !store) {
            print(fmt::format("Error: {}\n", store.error().message()));
            return 1;
        }
    }
    Result<bool> exists = validUploadID(UploadID) ? uploadExists() : Result<bool>(Error("invalid upload ID"));
    if (!exists || !*exists) {
        print(fmt::format("[!] The upload with ID {} does not exist\n", Quote(UploadID)));
        if (!exists) print(fmt::format("Error: {}\n", exists.error().message()));
        return 1;
    }
    const int workers = std::max(1, NumWorkers);

    print(fmt::format("{}\nUpload ID: {}\n{}\nFile:      {}\n{}\n\nComputing SHA256 digest\n{}\n", kDoubleRule,
                      UploadID, kSingleRule, Filepath, kDoubleRule, kSingleRule));

    auto opened = UploadFile::Open(Filepath);
    if (!opened) {
        print(fmt::format("[!] Error opening file: {}", opened.error().message()));
        return 1;
    }
    std::shared_ptr<UploadFile> file = *opened;
    auto size = file->Size();
    if (!size) {
        print(fmt::format("[!] Error getting file information: {}\n", size.error().message()));
        return 1;
    }
    const int64_t parts = (*size + partSize - 1) / partSize;

    {
        // The parts' digests are worked out beside the whole file's, on a second reader, so the
        // parts phase only has to send.
        partDigests_.assign(static_cast<size_t>(parts), std::nullopt);
        std::thread partDigests([this, file, size = *size, partSize] { precomputePartDigests(file, size, partSize); });
        auto bar = newProgressBar("", *size);
        ProgressPool pool(out, terminal);
        pool.Add(bar);
        pool.Start();
        auto digest = computeFileDigest(*file, bar.get());
        if (!digest) stopping_ = true;
        bar->Finish();
        pool.Stop();
        partDigests.join();
        if (!digest) {
            print(fmt::format("[!] Error computing digest: {}\n", digest.error().message()));
            return 1;
        }
        fileDigest = std::move(*digest);
    }
    print(fmt::format("------ {} --------\n", fileDigest));

    if (auto loaded = loadUploadedParts(); !loaded) {
        print(fmt::format("[!] Failed to load previously uploaded parts: {}\n", loaded.error().message()));
    }
    print(fmt::format("\nUploading the file in {} parts with {} workers\n{}\n", parts, workers, kSingleRule));

    file->Rewind();
    pbpool = std::make_shared<ProgressPool>(out, terminal);
    pbpool->Start();

    std::unique_ptr<SignalWatcher> watcher;
    if (options.watchSignals && options.onInterrupt) {
        auto started = SignalWatcher::Start([pool = pbpool, out, leave = options.onInterrupt] {
            pool->Stop();
            console::PrintLocked(out, "\nExiting...\n");
            leave();
        });
        // Without a watcher the signals keep their default effect, which also ends the run.
        if (started) watcher = std::move(*started);
    }

    // Each worker is one slot: it takes the next part from the main flow, which reads no
    // further ahead than the part being handed over.
    runtime::HandoffQueue<PartJob> queue;
    std::vector<std::thread> slots;
    slots.reserve(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        slots.emplace_back([this, &queue] {
            while (auto job = queue.Receive()) {
                auto bar = newProgressBar(fmt::format("Part {:<4}", job->partNr), job->length);
                bar->SetShowCounters(false);
                auto part = uploadPart(job->partNr, job->length, std::move(job->section), bar);
                if (!part) {
                    recordFailure(fmt::format("Uploading part {} failed: {}\n", job->partNr, part.error().message()));
                } else {
                    std::lock_guard lock(mu);
                    UploadedParts[partKey(*part)] = *part;
                }
                bar->Finish();
            }
        });
    }
    std::optional<Error> readFailure;
    int64_t partNr = 0;
    for (int64_t offset = 0; offset < *size; offset += partSize) {
        const int64_t length = std::min(partSize, *size - offset);
        auto section = readPart(file, length);
        if (!section) {
            readFailure = section.error();
            stopping_ = true;
            break;
        }
        queue.Send(PartJob{++partNr, length, std::move(*section)});
    }
    queue.Close();
    for (auto& slot : slots) slot.join();
    pbpool->Stop();
    if (readFailure) {
        print(readFailure->message() + "\n");
        return 1;
    }

    std::vector<std::string> failures;
    {
        std::lock_guard lock(failuresMutex_);
        failures = failures_;
    }
    if (!failures.empty()) {
        std::string summary = fmt::format("\n[ERROR] Failed to upload {} parts\n{}\n", failures.size(), kSingleRule);
        for (const auto& failure : failures) summary += "* " + failure;
        print(summary);
        return storeUploadProgressAndExit(out);
    }

    print(fmt::format("\nFinalizing the file\n{}\n", kSingleRule));
    Result<ServiceAnswer> answer = [this] {
        auto request = ServiceRequest::New(
            "POST", ApiURL + "/api/uploads/" + escapePathSegment(UploadID) + "/" + fileDigest + "/_finalize");
        if (!request) return Result<ServiceAnswer>(request.error());
        (*request)->SetWaitBounds(ConnectTimeout, StallTime);
        (*request)->SetContentType("application/json");
        (*request)->KeepBody(kFinalizeBodyLimit);
        return (*request)->Perform();
    }();
    if (!answer) {
        print(fmt::format("Failed to get HTTP response: {}\n", answer.error().message()));
        return storeUploadProgressAndExit(out);
    }
    if (answer->status != 200) {
        print(fmt::format("Error when finalizing the file: {}\n", answer->statusLine));
        return storeUploadProgressAndExit(out);
    }

    print("File successfully uploaded and finalized\n");
    auto slug = finalizedSlug(answer->body);
    if (!slug) {
        print(fmt::format("Error loading service JSON response: {}\n", slug.error().message()));
        return 1;
    }
    print(fmt::format("--> {}/d/{}\n", ApiURL, *slug));
    return 0;
}

int UploadCmd::storeUploadProgressAndExit(std::FILE* out) {
    auto [name, stored] = storeUploadedParts();
    if (!stored) {
        console::PrintLocked(out, "[!] Error storing metadata about successfully uploaded parts\n");
    } else {
        console::PrintLocked(out,
                             fmt::format("------ Upload metadata stored to {} -----\n\n{}\n"
                                         "\n             Run the command again to retry uploading failed parts\n{}\n",
                                         name, kDoubleRule, kDoubleRule));
    }
    return 1;
}

}  // namespace gvx::uploader
