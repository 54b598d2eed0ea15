/* A stand-in for the ALSA sequencer, preloaded into Qtractor on a machine without sound
   devices (no /dev/snd/seq): Qtractor will not start its engine unless the sequencer opens.
   Every call on a sequencer handle succeeds and nothing ever arrives: no clients, no ports
   to connect, no events. The opaque structures' accessors stay libasound's own; what would
   fill one (a queue's status or tempo) clears it instead. */

#include <alsa/asoundlib.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

/* Answers libasound's sequencer and timer calls from a few static variables, with no kernel device
   behind them. Opening hands out the address of a static byte as the handle; it is a mere token,
   as no function here reads through it. The state that lasts is a pipe, made at the first open and
   handed out for polling, and a counter that numbers the ports. Calls that change something accept
   it and keep nothing, while calls that list clients, ports or subscribers report the end of the
   list at once. A caller thus runs its usual start-up, polling and shutdown and finds an idle
   sequencer. */
static char standIn;               /* the one handle given out */
/* Both ends stay open for the life of the process. With the write end closed, poll would report a
   hang-up on the read end at once instead of waiting. */
static int pipeEnds[2] = { -1, -1 }; /* never written: poll sees nothing to read */
/* Shared by all opens and not reset by a close. */
static int nextPort = 0;

int snd_seq_open (snd_seq_t** handle, const char* name, int streams, int mode)
{
    (void) name; (void) streams; (void) mode;

    /* The pipe is made once and reused by later opens. If pipe fails, the ends stay at -1, so the
       next open tries again; the caller gets the negative error number that ALSA functions return. */
    if (pipeEnds[0] < 0 && pipe (pipeEnds) != 0)
        return -errno;

    *handle = (snd_seq_t*) &standIn;
    return 0;
}

/* Leaves the pipe and the port counter as they are, so the sequencer can be opened again
   afterwards. */
int snd_seq_close (snd_seq_t* seq)                                          { (void) seq; return 0; }
/* The same number goes into each port info read back below, so a port's owner and the caller's own
   client id agree. */
int snd_seq_client_id (snd_seq_t* seq)                                      { (void) seq; return 128; }
int snd_seq_set_client_name (snd_seq_t* seq, const char* name)              { (void) seq; (void) name; return 0; }
int snd_seq_alloc_queue (snd_seq_t* seq)                                    { (void) seq; return 0; }
int snd_seq_free_queue (snd_seq_t* seq, int queue)                          { (void) seq; (void) queue; return 0; }

int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    (void) seq; (void) name; (void) caps; (void) type;
    /* The first port is 0, the next 1 and so on. Deleting a port does not free its number. */
    return nextPort++;
}

int snd_seq_delete_simple_port (snd_seq_t* seq, int port)                   { (void) seq; (void) port; return 0; }
/* Must agree with snd_seq_poll_descriptors, which fills one entry: callers size their array by
   this count. */
int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events)           { (void) seq; (void) events; return 1; }

int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* fds, unsigned int space, short events)
{
    (void) seq;

    /* Without room for one entry nothing may be written to the array. */
    if (space < 1)
        return 0;

    /* Polling the read end with the caller's own event mask makes the wait last until its timeout,
       as no byte is ever written to the pipe. */
    fds[0].fd = pipeEnds[0];
    fds[0].events = events;
    fds[0].revents = 0;
    return 1;
}

/* -EAGAIN is what a non-blocking read gives on an empty queue. The event is set to null so that
   the caller holds no stale pointer. */
int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** event)          { (void) seq; *event = NULL; return -EAGAIN; }
int snd_seq_event_input_pending (snd_seq_t* seq, int fetch)                { (void) seq; (void) fetch; return 0; }
int snd_seq_event_output (snd_seq_t* seq, snd_seq_event_t* event)          { (void) seq; (void) event; return 0; }
int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* event)   { (void) seq; (void) event; return 0; }
int snd_seq_drain_output (snd_seq_t* seq)                                   { (void) seq; return 0; }
int snd_seq_drop_input (snd_seq_t* seq)                                     { (void) seq; return 0; }
int snd_seq_drop_output (snd_seq_t* seq)                                    { (void) seq; return 0; }
int snd_seq_free_event (snd_seq_event_t* event)                             { (void) event; return 0; }
int snd_seq_remove_events (snd_seq_t* seq, snd_seq_remove_events_t* what)   { (void) seq; (void) what; return 0; }

int snd_seq_control_queue (snd_seq_t* seq, int q, int type, int value, snd_seq_event_t* event)
{
    (void) seq; (void) q; (void) type; (void) value; (void) event;
    return 0;
}

int snd_seq_get_queue_status (snd_seq_t* seq, int q, snd_seq_queue_status_t* status)
{
    (void) seq; (void) q;
    /* The structure is opaque here, so its size has to come from libasound at run time. */
    memset (status, 0, snd_seq_queue_status_sizeof());
    return 0;
}

int snd_seq_get_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo)
{
    (void) seq; (void) q;
    /* Reads back as zeros whatever was set before, since snd_seq_set_queue_tempo keeps nothing. */
    memset (tempo, 0, snd_seq_queue_tempo_sizeof());
    return 0;
}

int snd_seq_set_queue_tempo (snd_seq_t* seq, int q, snd_seq_queue_tempo_t* tempo)  { (void) seq; (void) q; (void) tempo; return 0; }
int snd_seq_set_queue_timer (snd_seq_t* seq, int q, snd_seq_queue_timer_t* timer)  { (void) seq; (void) q; (void) timer; return 0; }

/* No other clients, no other ports, no subscriptions. */
int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info)        { (void) seq; (void) info; return -ENOENT; }
/* A negative result ends the loop in which callers walk through ports or clients. */
int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info)            { (void) seq; (void) info; return -ENOENT; }
int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info) { (void) seq; (void) client; (void) info; return -ENOENT; }
int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info) { (void) seq; (void) client; (void) port; (void) info; return -ENOENT; }

/* Our own ports are there, as created: Qtractor reads them back. */
int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)
{
    /* Cleared first, then client and port are filled in; the other way round the clearing would
       wipe them. Other fields, such as the name and the capabilities, read as empty or zero. */
    memset (info, 0, snd_seq_port_info_sizeof());
    snd_seq_port_info_set_client (info, snd_seq_client_id (seq));
    snd_seq_port_info_set_port (info, port);
    return 0;
}

int snd_seq_set_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info)    { (void) seq; (void) port; (void) info; return 0; }
/* Ends a listing of subscribers at its first step, also after snd_seq_subscribe_port has reported
   success. */
int snd_seq_query_port_subscribers (snd_seq_t* seq, snd_seq_query_subscribe_t* s)  { (void) seq; (void) s; return -ENOENT; }
int snd_seq_subscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub)         { (void) seq; (void) sub; return 0; }
int snd_seq_unsubscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub)       { (void) seq; (void) sub; return 0; }

/* The sequencer's timers: none but the system's, which is all a queue needs. */
static char timerStandIn;

int snd_timer_query_open (snd_timer_query_t** handle, const char* name, int mode)
{
    (void) name; (void) mode;
    *handle = (snd_timer_query_t*) &timerStandIn;
    return 0;
}

int snd_timer_query_close (snd_timer_query_t* handle)                       { (void) handle; return 0; }

int snd_timer_query_next_device (snd_timer_query_t* handle, snd_timer_id_t* id)
{
    (void) handle;
    /* Class none is how the timer query marks the end of its list, so a caller's loop over devices
       stops at the first call. */
    snd_timer_id_set_class (id, SND_TIMER_CLASS_NONE);
    return 0;
}

int snd_timer_open (snd_timer_t** handle, const char* name, int mode)
{
    (void) name; (void) mode;
    *handle = (snd_timer_t*) &timerStandIn;
    return 0;
}

int snd_timer_close (snd_timer_t* handle)                                   { (void) handle; return 0; }

int snd_timer_info (snd_timer_t* handle, snd_timer_info_t* info)
{
    (void) handle;
    /* With everything zero, a caller that reads the timer's name or resolution gets an empty
       string or 0. */
    memset (info, 0, snd_timer_info_sizeof());
    return 0;
}
