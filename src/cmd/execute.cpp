/*
 * Defines the command-line interface with CLI11, binding each flag directly into the process-wide
 * Options, then parses the arguments and dispatches to the chosen subcommand. Parser errors become
 * a usage report. A required-argument error first runs the config initializer and the upload
 * argument check, so their errors take precedence. After a clean parse the duration is checked
 * before any command runs, and with no subcommand the top-level help is printed.
 */
#include "cmd/execute.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cmd/completion.h"
#include "cmd/options.h"
#include "config/deployment_filter.h"

namespace gvx::cmd {

namespace {

constexpr const char* kUsernameHelp =
    "The user name to use to authenticate to GVX.\nYou can provide the password in the GVX_API_PASSWORD environment "
    "variable or you will be prompted for one";

std::string deploymentsHelp() {
    return fmt::format(
        "comma-separated list of deployment IDs for extra data collection.\nBy default, this is the list of up to {}"
        " unhealthy deployments.\nIf the value is of the form \"file:<path>\", IDs will be read from a file, one per "
        "line.\nPass the empty string to skip the collection of extra data for deployments.",
        config::DefaultUnhealthyFilterN);
}

// Clearing first starts the upload ID empty. Run and upload both bind the same field, and only
// upload makes it required.
void addUploadIDArg(CLI::App* command, Options& o, bool required) {
    o.cfg.UploadUID.clear();
    auto* flag = command->add_option("-U,--uploadID", o.cfg.UploadUID, "Norvane Upload ID");
    if (required) flag->required();
}

// Flushing after each write keeps stderr and stdout text in the order written when both streams go
// to the same terminal.
void print(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

// The parser's own error report: "Error: " with the error and the command's usage on standard
// error, then the error text again on standard output; status 1.
int parserError(const CLI::App* command, const std::string& message) {
    print(stderr, fmt::format("Error: {}\n{}", message, command->help()));
    print(stdout, message + "\n");
    return 1;
}

// get_subcommands() lists only the parsed subcommands, so the first one is the command the user
// named; with none, the top-level app is used. Only one level is checked.
const CLI::App* innermostParsed(const CLI::App& app) {
    for (const auto* sub : app.get_subcommands()) return sub;
    return &app;
}

}  // namespace

int Execute(const release::Metadata& metadata) {
    // A console that went away (output piped into a program that ended) must not end the
    // program: the write fails and the run goes on to finish its bundle. Programs the run
    // starts get the default action back.
    std::signal(SIGPIPE, SIG_IGN);
    // Process-wide and never destroyed: detached workers may still use it when the process ends.
    // Held by a static pointer so that it stays reachable (leak checkers do not report it).
    static Options* const options = new Options();
    auto& o = *options;
    o.metadata = metadata;
    // Set before -t is added, so capture_default_str on that option shows /tmp as its default in
    // help.
    o.cfg.Basepath = "/tmp";

    CLI::App app{"gvx-diagnostics collects support data for an GVX deployment", "gvx-diagnostics"};
    app.set_help_flag("-h,--help", "help for gvx-diagnostics");
    // Zero or one subcommand is allowed. With none, parsing succeeds and the top-level help is
    // printed at the end.
    app.require_subcommand(0, 1);
    // Persistent, hidden flags: accepted by every command, acted on only by run.
    app.add_flag("--simulated", o.simulated, "run the program on simulated data")->group("");
    app.add_option("--cpuprofile", o.cpuProfile, "write cpu profile to `file`")->type_name("file")->group("");

    // fallthrough lets top-level flags such as --simulated appear after the subcommand name.
    auto* run = app.add_subcommand("run", "Generate the diagnostics bundle")->fallthrough();
    run->add_option("-u,--username", o.cfg.Auth.User, kUsernameHelp);
    run->add_option("-t,--tmpFolder", o.cfg.Basepath, "specify a temporary location to write the output to")
        ->capture_default_str();
    run->add_option("-f,--gvxHomeFolder", o.cfg.NorvaneFolder,
                    "this should point to where you installed GVX. Autodetected by default");
    run->add_option("-a,--apiEndpoint", o.cfg.APIendpoint,
                    "the base address for coordinator API endpoints, in the form \"host:port\"");
    run->add_option("-i,--ignoreOlderThan", o.ignoreOlderThan,
                    "this is a cutoff, any log file with a modification time older than this duration will be "
                    "ignored")
        ->capture_default_str();
    run->add_flag("--disableApiCalls", o.cfg.DisableRest, "disable API calls");
    // When left at "unhealthy", the run driver keeps the default deployment filter.
    run->add_option("--deployments", o.deployments, deploymentsHelp())->capture_default_str();
    addUploadIDArg(run, o, false);
    run->add_flag("--analyze", o.analyze, "analyze the finished bundle and print the findings");
    std::vector<std::string> ignoredArgs;
    // Extra positional words after run go into an unused list instead of failing the parse.
    run->add_option("args", ignoredArgs)->group("");

    auto* upload = app.add_subcommand("upload", "upload a single file")->fallthrough();
    upload->footer("Upload an already created diagnostic or log file to Norvane Support");
    addUploadIDArg(upload, o, true);
    std::vector<std::string> uploadArgs;
    // The parser does not require this argument; checkUploadArgs checks it after parsing.
    upload->add_option("filename", uploadArgs, "the file to upload")->type_name("");

    auto* analyze =
        app.add_subcommand("analyze", "Analyze a diagnostics bundle and report its findings")->fallthrough();
    analyze->add_option("bundle", o.analyzeArgs.bundle, "the bundle (.tar.gz) to analyze")->required();
    // IsMember turns any other value into a parse error before analyzeCommand runs.
    analyze->add_option("--format", o.analyzeArgs.format, "output format: text, json or html")
        ->check(CLI::IsMember({"text", "json", "html"}))
        ->capture_default_str();
    analyze->add_option("--output", o.analyzeArgs.output, "write the report to `file` (which must not exist)")
        ->type_name("file");
    analyze->add_flag("--strict", o.analyzeArgs.strict, "exit with status 2 when any finding fails");

    auto* version = app.add_subcommand("version", "Display version and architecture information")->fallthrough();
    std::vector<std::string> versionArgs;
    version->add_option("args", versionArgs)->group("");

    auto* help = app.add_subcommand("help", "Help about any command")->fallthrough();
    std::vector<std::string> helpArgs;
    help->add_option("command", helpArgs, "the command to describe");

    auto* completion = app.add_subcommand("completion", "Generate the autocompletion script for bash")->fallthrough();

    // The first element, the program name, is dropped before parsing.
    auto args = metadata.CmdLine;
    if (!args.empty()) args.erase(args.begin());
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments in reverse order
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        // Prints the help of the subcommand the flag followed, so "run -h" prints run's help.
        print(stdout, innermostParsed(app)->help());
        return 0;
    } catch (const CLI::RequiredError& e) {
        // The initializer and the argument check come before the required-flag check.
        initConfig(o);
        // If upload is missing -U and its file argument also fails the check, checkUploadArgs has
        // already printed its error block, and only the usage follows instead of the parser error.
        if (upload->parsed() && !checkUploadArgs(uploadArgs)) {
            print(stderr, upload->help());
            return 1;
        }
        return parserError(innermostParsed(app), e.what());
    } catch (const CLI::ParseError& e) {
        return parserError(innermostParsed(app), e.what());
    }

    // A bad --ignoreOlderThan ends the process here, whichever command was chosen.
    initConfig(o);
    if (run->parsed()) return runDriver(o);
    if (upload->parsed()) {
        if (!checkUploadArgs(uploadArgs)) {
            print(stderr, upload->help());
            return 1;
        }
        // uploadAndExit never returns, so the later branches are not reached for upload.
        uploadAndExit(uploadArgs[0], o.cfg.UploadUID);
    }
    if (analyze->parsed()) return analyzeCommand(o.analyzeArgs);
    if (version->parsed()) {
        print(stdout, release::VersionText(o.metadata));
        return 0;
    }
    if (help->parsed()) {
        const CLI::App* target = &app;
        // An unknown topic prints a notice and falls back to the top-level help, still with status
        // 0.
        if (!helpArgs.empty()) {
            try {
                target = app.get_subcommand(helpArgs[0]);
            } catch (const CLI::OptionNotFound&) {
                print(stdout, fmt::format("Unknown help topic [\"{}\"]\n", helpArgs[0]));
            }
        }
        print(stdout, target->help());
        return 0;
    }
    if (completion->parsed()) {
        print(stdout, BashCompletion(app));
        return 0;
    }
    // Reached only when no subcommand was given.
    print(stdout, app.help());
    return 0;
}

}  // namespace gvx::cmd
