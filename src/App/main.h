#pragma once

// The application's entry point: parses the command line, opens the local store, starts
// analytics and the interface, and runs the event loop. Returns the process's exit status.
int appMain(int argc, char **argv);
