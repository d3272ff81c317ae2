// The line settings of a terminal as the kernel holds them. Wine 10 sets a
// serial port's speed through the kernel's newer interface (termios2):
// BOTHER in c_cflag, the rate itself in c_ispeed/c_ospeed, which the C
// library's cfgetospeed cannot report. Read here through TCGETS2, every way
// of setting the speed gives the rate the line really runs at.
#pragma once

struct LineSettings {
    unsigned iflag, oflag, cflag, lflag;
    unsigned char vmin;
    unsigned long in_speed, out_speed;   // bits a second; 0 for B0 (hang up)
};

// Reads the settings of the terminal open as `fd` (on Linux, a
// pseudo-terminal's master end reports its terminal's). False when the
// kernel refuses.
bool read_line_settings(int fd, LineSettings &settings);

// The rate of a standard speed code (B9600...); 0 for B0 or an unknown code.
unsigned long standard_speed(unsigned code);
