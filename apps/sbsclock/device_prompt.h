#pragma once
// The device number typed at the prompt.

// Writes the prompt and reads one line; a line that does not begin with a decimal number in the range of
// int (after blanks; anything after the number is ignored, as "%d" does) is asked for again. Answers
// false when standard input ends before a number came.
bool AskDeviceNumber(int* device);
