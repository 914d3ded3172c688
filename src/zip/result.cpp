// Messages of the result codes, and the process-wide last result.
#include "zip/result.h"

#include <atomic>

namespace tessel::zip {
namespace {

struct Message {
  ZRESULT code;
  const char* text;
};

// The texts are the system's own, misspelling included, for callers that compare them.
constexpr Message kMessages[] = {
    {ZR_OK, "Success"},
    {ZR_NODUPH, "Culdn't duplicate handle"},
    {ZR_NOFILE, "Couldn't create/open file"},
    {ZR_NOALLOC, "Failed to allocate memory"},
    {ZR_WRITE, "Error writing to file"},
    {ZR_NOTFOUND, "File not found in the zipfile"},
    {ZR_MORE, "Still more data to unzip"},
    {ZR_CORRUPT, "Zipfile is corrupt or not a zipfile"},
    {ZR_READ, "Error reading file"},
    {ZR_ARGS, "Caller: faulty arguments"},
    {ZR_NOTMMAP, "Caller: can only get memory of a memory zipfile"},
    {ZR_MEMSIZE, "Caller: not enough space allocated for memory zipfile"},
    {ZR_FAILED, "Caller: there was a previous error"},
    {ZR_ENDED, "Caller: additions to the zip have already been ended"},
    {ZR_MISSIZE, "Zip-bug: the anticipated size turned out wrong"},
    {ZR_PARTIALUNZ, "Caller: the file had already been partially unzipped"},
    {ZR_ZMODE, "Caller: mixing creation and opening of zip"},
    {ZR_NOTINITED, "Zip-bug: internal initialisation not completed"},
    {ZR_SEEK, "Zip-bug: trying to seek the unseekable"},
    {ZR_NOCHANGE, "Zip-bug: tried to change mind, but not allowed"},
    {ZR_FLATE, "Zip-bug: an internal error during flation"},
};

// One variable for the whole process, as callers expect; atomic only so that writers used on
// different threads do not make a data race of it.
std::atomic<ZRESULT> g_last_result{ZR_OK};
std::atomic<unsigned long> g_last_system_error{0};

}  // namespace

const char* result_message(unsigned long code) {
  for (const Message& m : kMessages)
    if (m.code == code) return m.text;
  return "unknown zip result code";
}

ZRESULT last_result() { return g_last_result.load(std::memory_order_relaxed); }
void set_last_result(ZRESULT code, unsigned long system_error) {
  g_last_result.store(code, std::memory_order_relaxed);
  g_last_system_error.store(code == ZR_OK ? 0 : system_error, std::memory_order_relaxed);
}
unsigned long last_system_error() { return g_last_system_error.load(std::memory_order_relaxed); }

}  // namespace tessel::zip
