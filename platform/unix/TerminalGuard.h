// Puts the sysop's terminal back when the program dies of a signal: the terminal
// modes found at start-up and the sequence that leaves full-screen mode. Everything
// the handler needs is recorded beforehand, so that it only calls tcsetattr and
// write, which are safe inside a signal handler.
#pragma once

#include <termios.h>

#include <string>

namespace tovrix {

// Remembers the modes to put back on fd (at most four descriptors: the keyboard's
// and the serial line's), and forgets them again before fd is closed.
void GuardTerminalModes(int fd, const termios& modes);
void ForgetTerminalModes(int fd);
// Remembers the file status flags to put back on a descriptor we share with the
// program that started us (an inherited socket or terminal we made non-blocking),
// so that a crash does not leave the host's side non-blocking too.
void GuardFileFlags(int fd, int flags);
void ForgetFileFlags(int fd);
// The bytes written to standard output before the modes go back.
void GuardExitSequence(const std::string& bytes);
// Where those bytes go (standard output until set): a descriptor that never waits,
// so that a crash with the sysop's terminal on hold still ends.
void GuardExitDescriptor(int fd);
// Catches the signals that kill the program (QUIT, ABRT, SEGV, BUS, FPE, ILL): puts
// the terminal back, then dies of the same signal. Also counts SIGCONT, after which
// the modes must be set again.
void InstallTerminalGuard();

// HUP (the line or the sysop's terminal hung up) and TERM (the host ending its door)
// end the visit as a lost carrier does, through the program's normal way out. The
// handler only notes the request and makes HangUpWakeFd() readable, so that a wait
// started just before or after the signal returns at once. A later signal changes
// nothing: the first one already has every wait returning. A signal that was
// ignored when the program started stays ignored.
void InstallHangUpHandler();
// The signal that asked for the end, or 0 while none did.
int HangUpSignal();
// Readable from the first request on and never drained, so every later wait ends
// at once too; -1 before InstallHangUpHandler.
int HangUpWakeFd();
// Bumped by every SIGCONT; compare with an earlier value to see a resume.
unsigned ResumeCount();

}  // namespace tovrix
