/* Twin of state_machine.st. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

/* Steps a traffic light and a pump controller tick by tick and prints their changes. light keeps
   its state and timer in the caller's variables, counts the tick first and then tests the timer.
   The pump half feeds each new level to pump and averages the latest five levels from a ring. */
static void light(int32_t* state, int32_t* timer, bool request)
{
    *timer = *timer + 1;
    switch (*state) {
    case 0:
        /* A request is not remembered: tick 7 starts a change, but the request at tick 14 arrives
           in state 3 and is lost. */
        if (request && *timer >= 3) {
            *state = 1;
            *timer = 0;
        }
        break;
    case 1:
        if (*timer >= 2) {
            *state = 2;
            *timer = 0;
        }
        break;
    case 2:
        if (*timer >= 4) {
            *state = 3;
            *timer = 0;
        }
        break;
    case 3:
        if (*timer >= 1) {
            *state = 0;
            *timer = 0;
        }
        break;
    default:
        *state = 0;
        break;
    }
}

static const char* state_name(int32_t state)
{
    switch (state) {
    case 0: return "green";
    case 1: return "yellow";
    case 2: return "red";
    case 3: return "red-yellow";
    }
    return "";
}

/* Between 20 and 80 the old answer stands, which prevents rapid switching around one threshold. */
static bool pump(double level, bool running)
{
    bool result = running;
    if (level > 80.0)
        result = true;
    if (level < 20.0)
        result = false;
    return result;
}

int main(void)
{
    /* last starts at -1, which matches no state, so tick 1 prints. */
    int32_t state = 0, timer = 0, tick, last = -1, pos = 0, k;
    double level = 50.0, ring[5] = {0}, avg;
    bool running = false;

    for (tick = 1; tick <= 24; tick++) {
        light(&state, &timer, tick % 7 == 0);
        if (state != last) {
            printf("tick %d: %s\n", tick, state_name(state));
            last = state;
        }
    }
    for (tick = 1; tick <= 40; tick++) {
        if (running)
            level = level - 7.5;
        else
            level = level + 4.25;
        /* The level moved by the old running value; the switch takes effect on the next tick. The
           first comes at tick 8 with level 84. */
        if (pump(level, running) != running) {
            running = !running;
            printf("tick %d: pump %s at level %g\n", tick, running ? "true" : "false", level);
        }
        ring[pos] = level;
        /* The position wraps from 4 to 0, and the ring is full before the first average at tick
           10. */
        pos = (pos + 1) % 5;
        if (tick % 10 == 0) {
            avg = 0.0;
            for (k = 0; k <= 4; k++)
                avg = avg + ring[k];
            printf("tick %d: average %g\n", tick, avg / 5.0);
        }
    }
    return 0;
}
