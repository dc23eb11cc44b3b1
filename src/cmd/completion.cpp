/*
 * Generates a bash completion script from the CLI11 application. The first word completes to the
 * subcommand names plus the top-level visible flags. Later words complete to the flags of the
 * subcommand named in the first word, plus file names.
 */
#include "cmd/completion.h"

#include <fmt/format.h>

namespace gvx::cmd {

namespace {
// Options in the empty group are hidden and skipped, as are positional arguments. Each short name
// is written with one dash and each long name with two.
std::string visibleFlags(const CLI::App& app) {
    std::string flags;
    for (const auto* opt : app.get_options()) {
        if (opt->get_group().empty() || opt->get_positional()) continue;
        for (const auto& s : opt->get_snames()) flags += " -" + s;
        for (const auto& l : opt->get_lnames()) flags += " --" + l;
    }
    return flags;
}
}  // namespace

std::string BashCompletion(const CLI::App& app) {
    std::string commands;
    std::string cases;
    for (const auto* sub : app.get_subcommands({})) {
        commands += " " + sub->get_name();
        cases += fmt::format("    {}) words=\"{}\" ;;\n", sub->get_name(), visibleFlags(*sub));
    }
    // Doubled braces survive fmt as literal bash braces. The last case line offers file names only
    // after the first word, and only when the current word does not start with a dash.
    return fmt::format(
        "# bash completion for {0}; load with: source <({0} completion)\n"
        "_{1}_complete() {{\n"
        "  local cur=\"${{COMP_WORDS[COMP_CWORD]}}\" words=\"\"\n"
        "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "    words=\"{2}{3}\"\n"
        "  else\n"
        "    case \"${{COMP_WORDS[1]}}\" in\n{4}"
        "    esac\n"
        "  fi\n"
        "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        "  case \"$cur\" in -*) ;; *) [ \"$COMP_CWORD\" -gt 1 ] && COMPREPLY+=($(compgen -f -- \"$cur\")) ;; esac\n"
        "}}\n"
        "complete -F _{1}_complete {0}\n",
        app.get_name(), "gvx_diagnostics", commands, visibleFlags(app), cases);
}

}  // namespace gvx::cmd
