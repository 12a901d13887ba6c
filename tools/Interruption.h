#ifndef TARN_TOOLS_INTERRUPTION_H
#define TARN_TOOLS_INTERRUPTION_H

// Ctrl-C during long work: the first SIGINT only raises a flag, which the
// library's progress callback turns into a cancel, so that the command can
// stop cleanly and leave no partial output; a second SIGINT ends the process
// at once, as usual (the handler is reset by the first).
class Interruption
{
public:
    // Installs the handler; harmless to call more than once.
    static void install();
    // Whether SIGINT has arrived since install().
    static bool raised();
};

#endif
