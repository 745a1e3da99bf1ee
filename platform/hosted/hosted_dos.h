// What the DOS services on a host operating system (Linux, Windows) keep alike: the PSP with the
// command tail built from the program's words, the disk transfer area, the version, where the
// environment block lies, conventional memory as DOS allocates it, and the last date and time
// converted for a file. Each host derives its services from it and supplies the rest (the
// environment's strings are the host's own).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/hosted/conventional_memory.h"

namespace dos {

class HostedDos : public Services {
 public:
  void set_dta(std::uint8_t* dta) override { dta_ = dta; }
  std::uint8_t* get_dta() override { return dta_; }
  Version get_version() override { return {5, 0}; }
  const std::uint8_t* get_psp() override { return psp_; }
  const std::uint8_t* get_environment() override { return environment_; }
  std::uint16_t resize_program_block(std::uint16_t paragraphs) override {
    return memory_.resize_program(paragraphs) ? OK : INSUFFICIENT_MEMORY;
  }

 protected:
  // The PSP as DOS starts a program: INT 20h at offset 0, and at 80h the command tail, a length
  // byte, the words as a DOS shell hands them and a CR. make_tail(tail, length) writes the words
  // (room for 127 bytes); a command line the tail cannot carry (the entry refuses it before the
  // services are made) leaves it empty.
  template <class MakeTail>
  void start_psp(MakeTail make_tail) {
    psp_[0] = 0xCD;
    psp_[1] = 0x20;
    char* const tail = reinterpret_cast<char*>(psp_ + PSP_TAIL);
    std::size_t length = 0;
    make_tail(tail, length);
    tail[length] = '\r';
    psp_[PSP_TAIL_LENGTH] = static_cast<std::uint8_t>(length);
  }

  // The last DOS date and time converted into the host's time of a file, and what they became:
  // the members of an archive often share their date and time, and a conversion reads the time
  // zone's rules. convert(date, time, stamp) is false for a date or time that names no real
  // moment; so is stamp_of then.
  template <class Stamp>
  class LastStamp {
   public:
    template <class Convert>
    bool stamp_of(std::uint16_t date, std::uint16_t time, Stamp& stamp, Convert convert) {
      if (!known_ || date != date_ || time != time_) {
        valid_ = convert(date, time, stamp_);
        date_ = date;
        time_ = time;
        known_ = true;
      }
      stamp = stamp_;
      return valid_;
    }

   private:
    bool known_ = false;
    bool valid_ = false;
    std::uint16_t date_ = 0;
    std::uint16_t time_ = 0;
    Stamp stamp_{};
  };

  std::uint8_t psp_[PSP_SIZE] = {};
  std::uint8_t* dta_ = psp_ + 0x80;  // DOS's default: the command tail's place
  std::uint8_t* environment_ = nullptr;
  ConventionalMemory memory_;
};

}  // namespace dos
