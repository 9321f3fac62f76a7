// Fuzzes the key decoder: the input bytes as a pipe sends them and as a
// terminal does (where a pause after an escape ends a sequence). Every key
// press must consume input, so the decoding ends, and give at most two codes,
// an extended key as 0 and its scan code.
#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

namespace {

class Bytes : public kotix::ByteSource {
 public:
  Bytes(const uint8_t* data, size_t size, size_t pauseAt)
      : data_(data), size_(size), pauseAt_(pauseAt) {}
  int Next(bool shortWait) override {
    // A terminal that has sent nothing more for a while: once, at pauseAt_.
    if (shortWait && next_ == pauseAt_ && !paused_) {
      paused_ = true;
      return -1;
    }
    if (next_ >= size_) return -1;
    return data_[next_++];
  }
  size_t Consumed() const { return next_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pauseAt_;
  size_t next_ = 0;
  bool paused_ = false;
};

void Decode(const uint8_t* data, size_t size, bool terminal, size_t pauseAt) {
  Bytes source(data, size, pauseAt);
  kotix::KeyDecoder decoder;
  // Each press consumes at least one byte, except one that follows a pause.
  for (size_t presses = 0;; ++presses) {
    if (presses > 2 * size + 4) __builtin_trap();  // a press that consumes nothing
    const kotix::KeyPress key = decoder.Decode(source, terminal);
    if (key.ended) break;
    if (key.count < 0 || key.count > 2) __builtin_trap();
    if (key.count == 2 && key.codes[0] != 0) __builtin_trap();
    if (key.breakKey && !terminal) __builtin_trap();
  }
  if (source.Consumed() != size) __builtin_trap();  // input left unread at the end
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says where a terminal pauses.
  const size_t pauseAt = data[0] % (size + 1);
  Decode(data + 1, size - 1, false, pauseAt);
  Decode(data + 1, size - 1, true, pauseAt);
  return 0;
}
