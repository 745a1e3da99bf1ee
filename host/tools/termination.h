// A program's last step when it is asked to end from outside (a terminating signal, a console's
// Ctrl+C), taken on a thread of its own.
#pragma once

namespace host {

// From now on, a request to end the program runs before_end, which never returns to let the
// program go on, and then ends the program as the request would have (its exit status says so).
// Requests the program was started to ignore (nohup, a background job of a shell) stay ignored.
// Called before any other thread is started: a thread inherits what is set here.
void on_termination(void (*before_end)());

}  // namespace host
