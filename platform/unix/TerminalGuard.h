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
// The bytes written to standard output before the modes go back.
void GuardExitSequence(const std::string& bytes);
// Catches the signals that end the program (TERM, HUP, QUIT, ABRT, SEGV, BUS, FPE,
// ILL): puts the terminal back, then dies of the same signal. Also counts SIGCONT,
// after which the modes must be set again.
void InstallTerminalGuard();
// The program ends normally: nothing is left to put back.
void ReleaseTerminalGuard();
// Bumped by every SIGCONT; compare with an earlier value to see a resume.
unsigned ResumeCount();

}  // namespace tovrix
