// A slot is FREE, FILLING (its path being copied in) or HELD. Only a HELD
// slot's path is read by removeTemporaryFiles(); the state is a lock-free
// atomic, so a handler that interrupts the filling of a slot skips it.
#include "core/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace blv {

namespace {

constexpr int SLOTS = 8;
constexpr std::size_t PATH_LENGTH = 4096;

enum State : int { FREE, FILLING, HELD };

struct Slot {
  std::atomic<int> state{FREE};
  char path[PATH_LENGTH];
};

Slot gSlots[SLOTS];

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onEndingSignal(int signalNumber) {
  endBySignal(signalNumber);
}

}  // namespace

void endBySignal(int signalNumber) noexcept {
  removeTemporaryFiles();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signalNumber);
}

int holdTemporaryFile(const char* path) noexcept {
  const std::size_t length = std::strlen(path);
  if (length >= PATH_LENGTH) return -1;
  for (int i = 0; i < SLOTS; ++i) {
    int expected = FREE;
    if (!gSlots[i].state.compare_exchange_strong(expected, FILLING)) continue;
    std::memcpy(gSlots[i].path, path, length + 1);
    gSlots[i].state.store(HELD);
    return i;
  }
  return -1;
}

void releaseTemporaryFile(int slot) noexcept {
  if (slot >= 0 && slot < SLOTS) gSlots[slot].state.store(FREE);
}

void removeTemporaryFiles() noexcept {
  for (Slot& slot : gSlots)
    if (slot.state.load() == HELD) ::unlink(slot.path);
}

void removeTemporaryFilesAtSignals() noexcept {
  for (int signalNumber : ENDING_SIGNALS) {
    struct sigaction former {};
    // A signal ignored (a program started in the background) stays ignored.
    if (::sigaction(signalNumber, nullptr, &former) != 0 || former.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace blv
