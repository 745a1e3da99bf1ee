// sfxtool: makes and inspects self-extracting archives. The command line is parsed here and each
// command runs in its own file.
#include <CLI/CLI.hpp>
#include <iostream>

#include "packer/archive_writer.h"
#include "tools/sfxtool/commands.h"
#include "tools/sfxtool/common.h"

#ifndef SFX_VERSION
#define SFX_VERSION "0.0.0"
#endif

namespace {

CLI::App* describe_create(CLI::App& app, CreateOptions& o) {
  CLI::App* c = app.add_subcommand(
      "create",
      "Pack files and directories into an archive and bind it to the extractor image: a "
      "deliverable in one step. Directories are packed recursively, their members stored with "
      "paths relative to the directory given.");
  c->add_option("OUT", o.out, "The deliverable (or, with --archive-only, the archive) to write")
      ->required();
  c->add_option("FILE", o.inputs, "Files and directories to pack")->required();
  CLI::Option* image = c->add_option("--image", o.image,
                                     "Extractor image to bind to (default: the one beside "
                                     "sfxtool)");
  CLI::Option* host = c->add_option("--for", o.host,
                                    "Whose extractor image to bind to when --image is not given: "
                                    "linux, or dos (the DOS program EXTRACT.EXE)")
                          ->check(CLI::IsMember({"linux", "dos"}))
                          ->capture_default_str()
                          ->excludes(image);
  c->add_option("--method", o.method,
                "Method for every member: auto (the smallest), 2 (stored), "
                "10 or 11")
      ->check(CLI::IsMember({"auto", "2", "10", "11"}))
      ->capture_default_str();
  c->add_option("--level", o.level, "Method 11 effort: 1 fastest, 3 smallest")
      ->check(CLI::Range(1, 3))
      ->capture_default_str();
  CLI::Option* remark = c->add_option("--remark", o.remark,
                                      "Archive remark, shown before "
                                      "extraction");
  c->add_option("--remark-file", o.remark_file, "Archive remark read from a file")
      ->excludes(remark);
  CLI::Option* name = c->add_option(
      "--name", o.name, "The deliverable's own 8.3 name (default: OUT's file name in upper case)");
  c->add_flag("--archive-only", o.archive_only, "Write the bare archive, not a deliverable")
      ->excludes(image)
      ->excludes(host)
      ->excludes(name);
  c->add_flag("--strict", o.strict,
              "Refuse host names that are not valid 8.3 names instead of "
              "mapping them");
  c->add_flag("-q,--quiet", o.quiet, "Report nothing but warnings and errors");
  c->footer(EXIT_CODES_HELP);
  return c;
}

CLI::App* describe_bind(CLI::App& app, BindOptions& o) {
  CLI::App* c = app.add_subcommand(
      "bind", "Bind an existing archive to the extractor image, making a deliverable.");
  CLI::Option* image =
      c->add_option("--image", o.image, "Extractor image (default: the one beside sfxtool)");
  c->add_option("--for", o.host,
                "Whose extractor image when --image is not given: linux, or dos (the DOS "
                "program EXTRACT.EXE)")
      ->check(CLI::IsMember({"linux", "dos"}))
      ->capture_default_str()
      ->excludes(image);
  c->add_option("--name", o.name,
                "The deliverable's own 8.3 name (default: OUT's file name in "
                "upper case)");
  c->add_flag("--strict", o.strict, "Refuse an OUT name that is not a valid 8.3 name");
  c->add_option("ARCHIVE", o.archive, "The archive (or a deliverable whose archive to take)")
      ->required();
  c->add_option("OUT", o.out, "The deliverable to write")->required();
  c->footer(EXIT_CODES_HELP);
  return c;
}

CLI::App* describe_list(CLI::App& app, ListOptions& o) {
  CLI::App* c = app.add_subcommand(
      "list", "List the members of an archive or deliverable, with remarks and totals.");
  c->add_option("FILE", o.file, "A bare archive or a deliverable")->required();
  c->add_flag("--json", o.json, "Write the listing as JSON");
  c->footer(EXIT_CODES_HELP);
  return c;
}

CLI::App* describe_test(CLI::App& app, TestOptions& o) {
  CLI::App* c = app.add_subcommand(
      "test", "Decode every member and check its CRC, writing nothing: one line per member.");
  c->add_option("FILE", o.file, "A bare archive or a deliverable")->required();
  c->footer(EXIT_CODES_HELP);
  return c;
}

CLI::App* describe_extract(CLI::App& app, ExtractOptions& o) {
  CLI::App* c = app.add_subcommand(
      "extract",
      "Extract the members into a directory, with the extractor's safety rules: nothing is "
      "written outside it.");
  c->add_option("FILE", o.file, "A bare archive or a deliverable")->required();
  c->add_option("-d,--directory", o.directory, "Directory to extract into (made if missing)")
      ->capture_default_str();
  c->add_flag("--paths", o.paths, "Honour the members' stored paths");
  CLI::Option* overwrite = c->add_flag("--overwrite", o.overwrite, "Replace existing files");
  c->add_flag("--skip-existing", o.skip_existing, "Keep existing files, skipping their members")
      ->excludes(overwrite);
  c->footer(std::string(EXIT_CODES_HELP) +
            "\nWithout --overwrite or --skip-existing an existing file is replaced only when "
            "answered yes on a terminal; when standard input is no terminal it is kept and the "
            "exit code is 1.\n");
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Make and inspect self-extracting archives.", "sfxtool"};
  app.set_version_flag("--version", "sfxtool " SFX_VERSION);
  app.require_subcommand(1);
  app.footer(EXIT_CODES_HELP);

  CreateOptions create;
  BindOptions bind;
  ListOptions list;
  TestOptions test;
  ExtractOptions extract;
  const CLI::App* create_command = describe_create(app, create);
  const CLI::App* bind_command = describe_bind(app, bind);
  const CLI::App* list_command = describe_list(app, list);
  const CLI::App* test_command = describe_test(app, test);
  const CLI::App* extract_command = describe_extract(app, extract);

  try {
    app.parse(argc, argv);
    if (create_command->parsed()) return run_create(create);
    if (bind_command->parsed()) return run_bind(bind);
    if (list_command->parsed()) return run_list(list);
    if (test_command->parsed()) return run_test(test);
    if (extract_command->parsed()) return run_extract(extract);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "sfxtool: " << e.what() << " (see sfxtool --help)\n";
    return EXIT_USAGE;
  } catch (const ToolError& e) {
    std::cerr << "sfxtool: " << e.what() << '\n';
    return e.exit_code();
  } catch (const WriteError& e) {
    std::cerr << "sfxtool: " << e.what() << '\n';
    return EXIT_OUTPUT;
  } catch (const ArchiveError& e) {
    std::cerr << "sfxtool: " << e.what() << '\n';
    return EXIT_REFUSED;
  } catch (const std::bad_alloc&) {
    std::cerr << "sfxtool: out of memory\n";
    return EXIT_OUTPUT;
  } catch (const std::exception& e) {
    std::cerr << "sfxtool: " << e.what() << '\n';
    return EXIT_INPUT;
  }
  return EXIT_OK;
}
