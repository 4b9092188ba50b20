#pragma once
// One plain HTTP/1.1 request (GET, or POST with a text body); true exactly
// when the server's status line reports status 200. No server is built in:
// the caller names host, path and port. A host or path holding a control
// character or a blank (CR, LF, NUL, tab, space ...) is refused: it would
// break the request's lines. The status line is awaited for at most the
// reply timeout.

#include "qd_base/core_string.h"

bool sys_send_http_get_request(CoreBasicString host, CoreBasicString path, unsigned short port, unsigned int attempts);
bool sys_send_http_post_request(CoreBasicString host, CoreBasicString path, CoreBasicString body, unsigned short port,
                                unsigned int attempts);

// How long a request waits, once sent, for the server's status line, in
// milliseconds; 30000 by default. Process-wide; any thread may set it.
void sys_set_http_reply_timeout(unsigned int milliseconds);
unsigned int sys_get_http_reply_timeout();
