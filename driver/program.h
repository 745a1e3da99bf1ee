// The extractor's entry point: reads the command tail, runs the extraction and ends the program
// with its exit code.
#pragma once

[[noreturn]] void program_start();
