"""The command entry point of the reference server: one command a line on
its standard input, so that a test can change the server's behaviour
between requests without restarting it.

  split <n>   later replies go out in pieces of n bytes (0: whole)
  sync        does nothing; its "DONE" line tells the test that every
              line the server wrote before has reached it
"""
import sys

import wire


def run_split(arguments):
    wire.split_size[0] = int(arguments[0])


COMMANDS = {"split": run_split, "sync": lambda arguments: None}


def read_commands():
    for line in sys.stdin:
        words = line.split()
        if words and words[0] in COMMANDS:
            COMMANDS[words[0]](words[1:])
            wire.log("DONE", line.strip())
