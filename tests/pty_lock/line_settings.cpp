// Apart from the C library's <termios.h>, whose struct termios differs from
// the kernel's: only the kernel's definitions here.
#include "line_settings.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

unsigned long standard_speed(unsigned code) {
    static const struct {
        unsigned code;
        unsigned long rate;
    } speeds[] = {{B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},         {B150, 150},
                  {B200, 200},       {B300, 300},       {B600, 600},         {B1200, 1200},       {B1800, 1800},
                  {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
                  {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
                  {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
                  {B2000000, 2000000}};
    for (const auto &s : speeds)
        if (s.code == code) return s.rate;
    return 0;
}

bool read_line_settings(int fd, LineSettings &settings) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    settings.iflag = t.c_iflag;
    settings.oflag = t.c_oflag;
    settings.cflag = t.c_cflag;
    settings.lflag = t.c_lflag;
    settings.vmin = t.c_cc[VMIN];
    // BOTHER: the rate is the number the port's user gave; otherwise the
    // code of a standard rate. An input code of 0 means "as the output".
    unsigned out_code = t.c_cflag & CBAUD, in_code = (t.c_cflag >> IBSHIFT) & CBAUD;
    settings.out_speed = out_code == BOTHER ? t.c_ospeed : standard_speed(out_code);
    if (in_code == 0) settings.in_speed = settings.out_speed;
    else settings.in_speed = in_code == BOTHER ? t.c_ispeed : standard_speed(in_code);
    return true;
}
