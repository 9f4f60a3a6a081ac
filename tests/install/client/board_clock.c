/* board_clock_c DEVICE: the board API on one board or unit: a board handle, its IRIG-B time, the timer
   started and read, the time-tag source selected and read back. One line per step; exit status 1 at the
   first failure, with its status text. */
#define _POSIX_C_SOURCE 200809L /* nanosleep under -std=c99 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <tvr7100.h>

/* Writes the call's name and its status text to stderr and returns exit status 1, so each check in
   main can read return Failed(...). */
static int Failed(const char* call, int status) {
  char text[256];
  Get_Error_String_7100(status, sizeof text, text);
  fprintf(stderr, "board_clock_c: %s: %s\n", call, text);
  return 1;
}

static void Pause(long milliseconds) {
  /* Splits the milliseconds into seconds and nanoseconds, keeping the nanoseconds below one
     billion: 1500 gives {1, 500000000}, and 10 gives {0, 10000000}. */
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: board_clock_c DEVICE\n");
    return 2;
  }
  /* atoi yields 0 for text that is not a number, so a bad argument becomes device 0 and is not
     rejected here. */
  const WORD device = (WORD)atoi(argv[1]);
  int handle = -1;
  int status = Init_Timers_7100(device, &handle);
  if (status != 0) return Failed("Init_Timers_7100", status);
  printf("handle %d\n", handle);

  SetIrig_7100(handle, TVR_IRIG_RECEIVE_TIME);
  int available = 0;
  /* Up to 500 polls 10 ms apart, about the 5 s the message below names; the time each call takes
     adds to that. */
  for (int polls = 0; polls < 500 && !available; ++polls) {
    status = IsIrigTimeavail_7100(handle, &available);
    if (status != 0) return Failed("IsIrigTimeavail_7100", status);
    if (!available) Pause(10);
  }
  if (!available) {
    fprintf(stderr, "board_clock_c: no IRIG time within 5 s\n");
    return 1;
  }
  t_IrigTime irig = {0, 0, 0, 0};
  status = GetIrigTime_7100(handle, &irig);
  if (status != 0) return Failed("GetIrigTime_7100", status);
  printf("irig %u.%02u.%02u.%02u\n", (unsigned)irig.days, (unsigned)irig.hours, (unsigned)irig.minutes,
         (unsigned)irig.seconds);

  int lost = 0;
  /* The printed line treats 2000000 as 2 s. After the 20 ms pause, a running timer should read
     strictly between 0 and that count, which prints as below. */
  status = StartTimer_7100(handle, 2000000UL, 0, 0, 0, &lost);
  if (status != 0) return Failed("StartTimer_7100", status);
  Pause(20);
  unsigned long left = 0;
  status = ReadTimerValue_7100(handle, &left);
  if (status != 0) return Failed("ReadTimerValue_7100", status);
  int error = 0;
  const BOOL running = IsTimerRunning_7100(handle, &error);
  printf("timer %s, %s 2 s\n", running ? "running" : "stopped", left > 0 && left < 2000000UL ? "below" : "not below");
  status = StopTimer_7100(handle, &left);
  if (status != 0) return Failed("StopTimer_7100", status);

  /* The body runs twice, first with source 1 and then with source 0; the break after source 0 ends
     the loop, so the board is left on source 0. */
  for (WORD source = 1;; source = 0) {
    status = Select_Time_Tag_Source_7100(device, source);
    if (status != 0) return Failed("Select_Time_Tag_Source_7100", status);
    WORD read = 0xFFFF;
    status = Get_Time_Tag_Source_7100(device, &read);
    if (status != 0) return Failed("Get_Time_Tag_Source_7100", status);
    printf("time-tag source %u\n", (unsigned)read);
    if (source == 0) break;
  }

  status = Release_Timers_7100(handle);
  if (status != 0) return Failed("Release_Timers_7100", status);
  return 0;
}
