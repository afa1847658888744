// Test programs fail on any assertion of the GUI toolkit, where the shipped
// programs only log it (client/desktop/assertion_logging.h): a test that
// makes the toolkit assert has found a fault a user would meet.
//
// Thread-safety: install on the GUI thread; the handlers run on whichever
// thread asserts.
#pragma once

// In a gtest program: a failure of the running test naming the assertion.
void FailTestOnAssertions();
// In a program without gtest (screenshots, scripted builds): the assertion
// on standard error, then the program ends at once with exit code 3.
void EndProgramOnAssertions();
