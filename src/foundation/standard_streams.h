#pragma once

// Standard input, output and error when they are not what a program hopes for.

// Occupies each of the three descriptors that the process was started without: the next file opened would take its
// number, and with it the console's text. Using such a stream still fails. Call before any file is opened.
[[nodiscard]] bool reserve_standard_descriptors();

// From now on, standard output or error is given up when it takes nothing for a second, as behind a waiting pager:
// the writes that are blocked on it fail, and so do later ones.
void abandon_stalled_output();
