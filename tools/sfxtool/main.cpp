// sfxtool: makes and inspects self-extracting archives. The command line is parsed here and each
// command runs in its own file. Options every command shares: -q (errors only) and -v (a line more
// per member); -J/--jobs N on the commands that pack or decode members (create, add, test,
// extract), while -j is extract's --flat, as unzip has it.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "host/tools/process.h"
#include "packer/archive_writer.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"
#include "tools/sfxtool/temporary_files.h"

#ifndef SFX_VERSION
// Applies only when the build defines no SFX_VERSION of its own. Whatever value is used must be a
// string literal, because main joins it to "sfxtool " by placing the two side by side.
#define SFX_VERSION "0.0.0"
#endif

namespace {

// main checks the first argument against this table before the parser runs, so a command
// registered with a describe_ function but absent here is turned away as unknown. The order
// matters too: suggestions at equal distance are printed in it.
constexpr const char* COMMANDS[] = {"create", "bind", "add",  "delete",
                                    "remark", "list", "test", "extract"};

// Written to standard error when the command is absent or unknown. The names are spelled out by
// hand, so they must be kept in step with COMMANDS.
constexpr char USAGE[] =
    "usage: sfxtool {create|bind|add|delete|remark|list|test|extract} [options] ARGS... "
    "(sfxtool --help, sfxtool COMMAND --help)";

// Binds the flags to the fields of o by reference. Nothing is stored until app.parse runs, so o
// must still be alive then; main keeps the option structs for its whole run.
void add_common(CLI::App* c, CommonOptions& o) {
  CLI::Option* quiet = c->add_flag("-q,--quiet", o.quiet, "Print errors only");
  // An exclusion in CLI11 holds both ways, so declaring it on one flag is enough: -q -v in either
  // order is a parse error, which main turns into EXIT_USAGE.
  c->add_flag("-v,--verbose", o.verbose, "Print a line more about each member")->excludes(quiet);
}

void add_jobs(CLI::App* c, unsigned& jobs) {
  // The range is checked only on a value that was given. Without -J the field keeps what its
  // struct set, while -J 0 is refused as a usage error.
  c->add_option("-J,--jobs", jobs,
                "Members worked on at once (default: this machine's cores); the output is the "
                "same for any number")
      ->check(CLI::Range(1u, 4096u));
}

// -C, --exclude and -h, as tar has them (so -h is no help here: --help is).
void add_input_arguments(CLI::App* c, InputArguments& o) {
  // Must come before -h is registered below: a subcommand inherits the parser's -h,--help, and
  // CLI11 throws when an option name is added twice.
  c->set_help_flag("--help", "Print this help message and exit");
  c->add_option("-C,--directory", o.directory,
                "Find the inputs below DIR: they are read and kept as paths relative to it");
  // A vector option would otherwise take the arguments that follow it as further values: in
  // "--exclude '*.o' src", src would become a second pattern instead of an input. With extra
  // arguments off, one --exclude takes one value, and repeating it appends.
  c->add_option("--exclude", o.excludes,
                "Leave out files and directories matching a shell pattern: without '/' their "
                "name, with '/' their path (repeatable)")
      ->allow_extra_args(false);
  c->add_flag("-h,--dereference", o.dereference,
              "Follow symbolic links in directories and pack what they point to (loops are left "
              "out)");
}

// The archive that list, test and extract read, and the members they are to take.
void add_archive_read(CLI::App* c, std::string& file, std::vector<std::string>& patterns) {
  // Positionals are filled in the order they are registered, so the first bare argument is FILE
  // and the rest are patterns. Swapping the two calls would let PATTERN take the file name. With
  // no pattern given the vector stays empty.
  c->add_option("FILE", file, "A bare archive or a deliverable; - for standard input")->required();
  c->add_option("PATTERN", patterns,
                "Only the members chosen: stored paths and names, or patterns");
}

void add_drop_unknown(CLI::App* c, RewriteOptions& o) {
  c->add_flag("--drop-unknown", o.drop_unknown,
              "Drop (naming each) the records that cannot be kept as they stand, instead of "
              "refusing to rewrite");
}

// Shared by create and add, so both accept the same values. The match is exact: "auto" passes,
// "AUTO" is a usage error. capture_default_str reads the fields at this moment for the help text,
// so their defaults must be set before this call.
CLI::Option* add_method(CLI::App* c, std::string& method, int& level) {
  CLI::Option* option = c->add_option("--method", method,
                                      "Method for every member: auto (the smallest), 2 (stored), "
                                      "10 or 11")
                            ->check(CLI::IsMember({"auto", "2", "10", "11"}))
                            ->capture_default_str();
  c->add_option("--level", level, "Method 11 effort: 1 fastest, 3 smallest")
      ->check(CLI::Range(1, 3))
      ->capture_default_str();
  return option;
}

// Registers the command and returns a pointer that app owns, which main later asks whether the
// command was parsed. Conflicts between options are declared here, so that run_create is not
// reached with a forbidden pair.
CLI::App* describe_create(CLI::App& app, CreateOptions& o) {
  CLI::App* c = app.add_subcommand(
      "create",
      "Pack files and directories into an archive and bind it to the extractor image: a "
      "deliverable in one step. Each input is kept under the path given, as tar keeps it (a "
      "leading / and ../ taken off; DIR/. for a directory's contents), directories recursively; "
      "the host names and modes are kept for sfxtool extract beside the 8.3 names.");
  // OUT is registered before the inputs and so takes the first bare argument: "create a.exe x y"
  // writes a.exe from x and y. Note that bind has its output last.
  c->add_option("OUT", o.out,
                "The deliverable (or, with --archive-only, the archive) to write; - for "
                "standard output")
      ->required();
  c->add_option("FILE", o.inputs, "Files and directories to pack")->required();
  CLI::Option* image = c->add_option("--image", o.image,
                                     "Extractor image to bind to (default: the one beside "
                                     "sfxtool)");
  // Only an option present on the command line counts for an exclusion. The default host shown in
  // the help therefore does not clash with --image given alone, but "--for dos --image F" is
  // refused.
  CLI::Option* host = c->add_option("--for", o.host,
                                    "Whose extractor image to bind to when --image is not given: "
                                    "linux, dos (the DOS program EXTRACT.EXE) or windows (the "
                                    "Windows program EXTRACT.EXE)")
                          ->check(CLI::IsMember({"linux", "dos", "windows"}))
                          ->capture_default_str()
                          ->excludes(image);
  add_method(c, o.method, o.level);
  CLI::Option* remark = c->add_option("--remark", o.remark,
                                      "Archive remark, shown before "
                                      "extraction");
  c->add_option("--remark-file", o.remark_file, "Archive remark read from a file")
      ->excludes(remark);
  CLI::Option* name = c->add_option(
      "--name", o.name,
      "The deliverable's own 8.3 name (default: OUT's file name in upper case; SFX.EXE for -)");
  // A bare archive is bound to nothing, so the options that pick an image or name the deliverable
  // are refused beside it rather than silently ignored. The remark options stay allowed, as the
  // remark belongs to the archive.
  c->add_flag("--archive-only", o.archive_only, "Write the bare archive, not a deliverable")
      ->excludes(image)
      ->excludes(host)
      ->excludes(name);
  c->add_flag("--strict", o.strict,
              "Refuse host names that are not valid 8.3 names instead of "
              "mapping them");
  c->add_flag("--force", o.force, "Replace OUT when it exists (a regular file only)");
  c->add_option("--map", o.map,
                "Also write the mapping of host names to members to this file, as JSON");
  c->add_flag("-n,--dry-run", o.dry_run,
              "Show what would be packed and how each name would be mapped; write nothing");
  c->add_flag("--allow-empty", o.allow_empty,
              "Write an archive without members when there is nothing to pack");
  add_input_arguments(c, o);
  add_jobs(c, o.jobs);
  add_common(c, o);
  c->footer(EXIT_CODES_HELP);
  return c;
}

// Takes ARCHIVE first and OUT second, the reverse of create's order, because positionals follow
// the order of registration. Swapping the two calls would make the command write to the file it
// was meant to read.
CLI::App* describe_bind(CLI::App& app, BindOptions& o) {
  CLI::App* c = app.add_subcommand(
      "bind", "Bind an existing archive to the extractor image, making a deliverable.");
  CLI::Option* image =
      c->add_option("--image", o.image, "Extractor image (default: the one beside sfxtool)");
  c->add_option("--for", o.host,
                "Whose extractor image when --image is not given: linux, dos (the DOS "
                "program EXTRACT.EXE) or windows (the Windows program EXTRACT.EXE)")
      ->check(CLI::IsMember({"linux", "dos", "windows"}))
      ->capture_default_str()
      ->excludes(image);
  c->add_option("--name", o.name,
                "The deliverable's own 8.3 name (default: OUT's file name in "
                "upper case; SFX.EXE for -)");
  c->add_flag("--strict", o.strict, "Refuse an OUT name that is not a valid 8.3 name");
  c->add_flag("--force", o.force, "Replace OUT when it exists (a regular file only)");
  c->add_option("ARCHIVE", o.archive,
                "The archive (or a deliverable whose archive to take); - for standard input")
      ->required();
  c->add_option("OUT", o.out, "The deliverable to write; - for standard output")->required();
  add_common(c, o);
  c->footer(EXIT_CODES_HELP);
  return c;
}

// Takes the archive first, then at least one input: "add a.exe x y" rewrites a.exe with x and y.
// There is no --force, since FILE names the very file to be rewritten.
CLI::App* describe_add(CLI::App& app, AddOptions& o) {
  CLI::App* c = app.add_subcommand(
      "add",
      "Add files and directories to an archive or deliverable, taken and named as create takes "
      "them. A file of a host path the archive keeps (or whose name needs no mapping and equals "
      "a member's) replaces that member in its place; the others come at the end.");
  c->add_option("FILE", o.file, "The archive or deliverable to rewrite")->required();
  c->add_option("INPUT", o.inputs, "Files and directories to add")->required();
  add_method(c, o.method, o.level);
  c->add_flag("--strict", o.strict, "Refuse host names that would need mapping");
  add_input_arguments(c, o);
  add_drop_unknown(c, o);
  add_jobs(c, o.jobs);
  add_common(c, o);
  c->footer(EXIT_CODES_HELP);
  return c;
}

// PATTERN is required here, unlike in list, test and extract: "delete FILE" with no pattern stops
// as a usage error before the archive is opened.
CLI::App* describe_delete(CLI::App& app, DeleteOptions& o) {
  CLI::App* c = app.add_subcommand(
      "delete", "Take the members chosen by names or patterns out of an archive or deliverable.");
  c->add_option("FILE", o.file, "The archive or deliverable to rewrite")->required();
  c->add_option("PATTERN", o.patterns, "Members to delete: stored paths and names, or patterns")
      ->required();
  add_drop_unknown(c, o);
  add_common(c, o);
  c->footer(EXIT_CODES_HELP);
  return c;
}

// TEXT, --file and --remove are three answers to one question, so the exclusions below cover each
// pair of them. TEXT is left optional because giving none of the three is a valid request to show
// the remark.
CLI::App* describe_remark(CLI::App& app, RemarkOptions& o) {
  CLI::App* c = app.add_subcommand(
      "remark",
      "Set, replace or remove the remark of an archive or deliverable; without TEXT, --file or "
      "--remove, show it.");
  c->add_option("FILE", o.file, "The archive or deliverable")->required();
  CLI::Option* text = c->add_option("TEXT", o.text, "The new remark");
  CLI::Option* file =
      c->add_option("--file", o.text_file, "The new remark, read from a file")->excludes(text);
  c->add_flag("--remove", o.remove, "Remove the remark")->excludes(text)->excludes(file);
  add_drop_unknown(c, o);
  add_common(c, o);
  c->footer(EXIT_CODES_HELP);
  return c;
}

CLI::App* describe_list(CLI::App& app, ListOptions& o) {
  CLI::App* c = app.add_subcommand(
      "list", "List the members of an archive or deliverable, with remarks and totals.");
  add_archive_read(c, o.file, o.patterns);
  CLI::Option* json = c->add_flag("--json", o.json, "Write the listing as JSON");
  // Without this exclusion --json would win, since run_list tests json before names.
  c->add_flag("-1,--names", o.names,
              "One path per line, as extract writes it (the host path where the archive keeps "
              "one), nothing else")
      ->excludes(json);
  // Not tied to -1 by the parser: run_list hands this flag to print_names alone, so it changes
  // nothing in the table or the JSON.
  c->add_flag("--dos-names", o.dos_names, "With -1: the 8.3 paths");
  add_common(c, o);
  c->footer(EXIT_CODES_HELP);
  return c;
}

CLI::App* describe_test(CLI::App& app, TestOptions& o) {
  CLI::App* c = app.add_subcommand(
      "test", "Decode every member and check its CRC, writing nothing: one line per member.");
  add_archive_read(c, o.file, o.patterns);
  add_jobs(c, o.jobs);
  add_common(c, o);
  c->footer(EXIT_CODES_HELP);
  return c;
}

// add_input_arguments is not used here, so -h still means help for this command, as it does for
// list and test.
CLI::App* describe_extract(CLI::App& app, ExtractOptions& o) {
  CLI::App* c = app.add_subcommand(
      "extract",
      "Extract the members, each under its host path where the archive keeps one (else its "
      "stored path and 8.3 name), into a directory, with the extractor's safety rules: nothing "
      "is written outside it.");
  add_archive_read(c, o.file, o.patterns);
  CLI::Option* directory =
      c->add_option("-d,--directory", o.directory, "Directory to extract into (made if missing)")
          ->capture_default_str();
  CLI::Option* flat = c->add_flag("-j,--flat", o.flat,
                                  "Put every member into the directory itself, without "
                                  "its stored path");
  c->add_flag("--paths", o.paths, "Keep the stored paths (the default)")->excludes(flat);
  CLI::Option* lowercase =
      c->add_flag("-L,--lowercase", o.lowercase, "Make the 8.3 names lower case");
  CLI::Option* dos_names =
      c->add_flag("--dos-names", o.dos_names,
                  "Write the 8.3 names and paths even where the archive keeps the host names");
  CLI::Option* overwrite = c->add_flag("--overwrite", o.overwrite, "Replace existing files");
  // At most one of the two may be given. With neither, an existing file is a matter for the
  // question described in the footer.
  CLI::Option* skip =
      c->add_flag("--skip-existing", o.skip_existing, "Keep existing files, skipping their members")
          ->excludes(overwrite);
  // Standard output has no directory, names or existing files, so the options about those are
  // refused beside -p. The default of -d does not count as given; only an explicit -d clashes.
  c->add_flag("-p,--to-stdout", o.to_stdout,
              "Write the members' bytes to standard output, one after another, and nothing else "
              "there")
      ->excludes(directory)
      ->excludes(flat)
      ->excludes(lowercase)
      ->excludes(dos_names)
      ->excludes(overwrite)
      ->excludes(skip);
  add_jobs(c, o.jobs);
  add_common(c, o);
  c->footer(std::string(EXIT_CODES_HELP) +
            "\nMembers that would be written to the same file are an error before anything is "
            "written, unless --overwrite or --skip-existing is given. Without them an existing "
            "file is replaced only when answered yes on a terminal; when standard input is no "
            "terminal it is kept and the exit code is 1.\n");
  return c;
}

// Edit distance between two command names.
std::size_t distance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in a single row: after step i, row[j] is the number of edits between
  // the first i characters of a and the first j of b. For "lst" and "list" the row goes from 0 1 2
  // 3 4 through 1 0 1 2 3 and 2 1 1 1 2 to 3 2 2 2 1, so the result is 1.
  std::vector<std::size_t> row(b.size() + 1);
  // Against an empty a, reaching j characters takes j insertions; this also gives the right answer
  // when a is empty and the loop below never runs.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Saves the previous row's first entry before it is overwritten; the first substitution in
    // this row needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The cheapest of dropping a character of a, inserting one of b, or replacing one by the
      // other, which costs nothing when they are equal. The old row[j] was saved in above because
      // it is the diagonal for the next column.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown command 'lst' (nearest: list)" and the usage line, exit code 2.
int unknown_command(const std::string& given) {
  // The commands it begins; else those at most two edits away, nearest first.
  std::vector<std::pair<std::size_t, std::string>> near;
  // rfind with position 0 can match only at the start, which makes it a prefix test: "ex" finds
  // extract. At least two characters are asked for, so "a" goes on to the distance step, where add
  // is 2 edits away.
  for (const char* command : COMMANDS) {
    if (given.size() >= 2 && std::string(command).rfind(given, 0) == 0)
      near.emplace_back(0, command);
  }
  // Tried only when no prefix matched, so "de" names delete and nothing else. "lst" begins no
  // command, but is 1 edit from list and 2 from test, and both are kept.
  if (near.empty()) {
    for (const char* command : COMMANDS) {
      const std::size_t d = distance(given, command);
      if (d <= 2) near.emplace_back(d, command);
    }
  }
  // The sort is stable so that equal distances, such as prefix matches that all carry 0, stay in
  // the order of COMMANDS.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string names;
  for (const auto& [d, command] : near) names += (names.empty() ? "" : ", ") + command;
  std::cerr << "sfxtool: unknown command '" << host_shown(given) << "'"
            << (names.empty() ? "" : " (nearest: " + names + ")") << '\n'
            << USAGE << '\n';
  return EXIT_USAGE;
}

}  // namespace

// Runs in three stages: the first argument is checked by hand, the parser fills the option
// structs, and the command that was parsed is run. Parsing and running share one try block, so
// that a failure in either ends in an exit code chosen here.
int main(int argc, char** argv) {
  host::set_up_process();
  temporary_files::guard_signals();
  // Also what makes reading argv[1] below valid.
  if (argc < 2) {
    std::cerr << "sfxtool: a command is required\n" << USAGE << '\n';
    return EXIT_USAGE;
  }
  const std::string first = argv[1];
  // Only a word can be an unknown command. Arguments starting with '-', such as --help or
  // --version, and an empty argument are left to the parser.
  if (!first.empty() && first[0] != '-' &&
      std::find(std::begin(COMMANDS), std::end(COMMANDS), first) == std::end(COMMANDS)) {
    return unknown_command(first);
  }

  CLI::App app{"Make and inspect self-extracting archives.", "sfxtool"};
  app.set_version_flag("--version", "sfxtool " SFX_VERSION);
  // Asks for exactly one command. "sfxtool -q" alone is thus a parse error, and the order of the
  // tests in run below does not matter.
  app.require_subcommand(1);
  app.footer(EXIT_CODES_HELP);

  // These hold the defaults and receive the parsed values. The parser keeps references into them,
  // so they must be declared before the describe_ calls and outlive both the parse and the run.
  CreateOptions create;
  BindOptions bind;
  AddOptions add;
  DeleteOptions erase;
  RemarkOptions remark;
  ListOptions list;
  TestOptions test;
  ExtractOptions extract;
  const CLI::App* create_command = describe_create(app, create);
  const CLI::App* bind_command = describe_bind(app, bind);
  const CLI::App* add_command = describe_add(app, add);
  const CLI::App* delete_command = describe_delete(app, erase);
  const CLI::App* remark_command = describe_remark(app, remark);
  const CLI::App* list_command = describe_list(app, list);
  const CLI::App* test_command = describe_test(app, test);
  const CLI::App* extract_command = describe_extract(app, extract);

  try {
    app.parse(argc, argv);
    const auto run = [&] {
      if (create_command->parsed()) return run_create(create);
      if (bind_command->parsed()) return run_bind(bind);
      if (add_command->parsed()) return run_add(add);
      if (delete_command->parsed()) return run_delete(erase);
      if (remark_command->parsed()) return run_remark(remark);
      if (list_command->parsed()) return run_list(list);
      if (test_command->parsed()) return run_test(test);
      if (extract_command->parsed()) return run_extract(extract);
      // Completes the chain for the compiler's sake; parse has already thrown when no command was
      // given.
      return EXIT_OK;
    };
    // The code is held back until the output is finished: an exception from that step goes to the
    // handlers below, whose code then replaces even an EXIT_OK from the command.
    const int code = run();
    // A listing or report that did not reach standard output in full is no success.
    finish_standard_output();
    return code;
  } catch (const CLI::CallForHelp& e) {
    // Requests for help and version arrive as exceptions derived from CLI::ParseError, so these
    // handlers must stand before that one, or --help would be reported as a usage error. app.exit
    // prints the text and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Reported by hand instead of through app.exit, which would return CLI11's own error numbers
    // rather than EXIT_USAGE.
    std::cerr << "sfxtool: " << host_shown(e.what()) << " (see sfxtool --help)\n";
    return EXIT_USAGE;
  } catch (const ToolError& e) {
    // The error brings its own exit code, whereas the handlers below fix one for each type.
    warn(e.what());
    return e.exit_code();
  } catch (const WriteError& e) {
    warn(host_shown(e.what()));
    return EXIT_OUTPUT;
  } catch (const ArchiveError& e) {
    warn(host_shown(e.what()));
    return EXIT_REFUSED;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so it must be caught before the general handler
    // to keep its separate code.
    warn("out of memory");
    return EXIT_MEMORY;
  } catch (const std::exception& e) {
    // The catch for whatever standard exception was not named above. It has to stay last, since
    // handlers are tried from top to bottom.
    warn(host_shown(e.what()));
    return EXIT_INPUT;
  }
  return EXIT_OK;
}
