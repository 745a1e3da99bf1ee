// The DOS services on DOS itself, as the program's entry puts them in place.
#pragma once

namespace dos {

// Installs the services and takes what DOS gives the program at its start (the PSP, the version,
// the segment's memory); the entry then starts the extractor.
void start_services();

}  // namespace dos
