/* frozen_world.so: preloaded into an engine tool (LD_PRELOAD) so that two runs
 * of the same requests give the same answers. The wall clock starts at a
 * fixed instant and moves one microsecond per reading, and getrandom yields a
 * fixed pseudo-random sequence, so record times and new random ids repeat
 * from run to run. Monotonic clocks stay real: nothing the engine answers is
 * measured on them. A developer tool for answer_identity.py, never linked
 * into the engine.
 *
 *   cc -shared -fPIC -O2 -o frozen_world.so frozen_world.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/random.h>
#include <sys/time.h>
#include <sys/types.h>
#include <time.h>

/* 2026-12-01T00:00:00Z. */
static const int64_t START_SECONDS = 1796083200;

static int64_t micro_readings;
static uint64_t random_state = 0x9e3779b97f4a7c15ULL;

static int64_t next_microseconds(void) {
    return __atomic_fetch_add(&micro_readings, 1, __ATOMIC_RELAXED);
}

int clock_gettime(clockid_t clock, struct timespec* out) {
    if (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE) {
        /* The real clock for monotonic and process clocks. */
        static int (*real)(clockid_t, struct timespec*);
        if (!real) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
        return real(clock, out);
    }
    const int64_t micro = next_microseconds();
    out->tv_sec = START_SECONDS + micro / 1000000;
    out->tv_nsec = (long)(micro % 1000000) * 1000;
    return 0;
}

int gettimeofday(struct timeval* restrict out, void* restrict zone) {
    (void)zone;
    const int64_t micro = next_microseconds();
    out->tv_sec = START_SECONDS + micro / 1000000;
    out->tv_usec = micro % 1000000;
    return 0;
}

time_t time(time_t* out) {
    const time_t now = (time_t)(START_SECONDS + next_microseconds() / 1000000);
    if (out) *out = now;
    return now;
}

/* splitmix64: fixed seed, same sequence in every run. */
static uint64_t next_random(void) {
    uint64_t z = __atomic_add_fetch(&random_state, 0x9e3779b97f4a7c15ULL, __ATOMIC_RELAXED);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    (void)flags;
    unsigned char* bytes = buffer;
    for (size_t index = 0; index < length; index += 8) {
        const uint64_t value = next_random();
        for (size_t byte = 0; byte < 8 && index + byte < length; ++byte) {
            bytes[index + byte] = (unsigned char)(value >> (8 * byte));
        }
    }
    return (ssize_t)length;
}
