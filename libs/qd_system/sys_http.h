#pragma once
// One plain HTTP/1.1 request (GET, or POST with a text body); true exactly
// when the server's status line holds "200 OK". No server is built in: the
// caller names host, path and port. A host, path or body that would break
// the request's lines (CR or LF in host or path) is refused.

#include "qd_base/core_string.h"

bool sys_send_http_get_request(CoreBasicString host, CoreBasicString path, unsigned short port, unsigned int attempts);
bool sys_send_http_post_request(CoreBasicString host, CoreBasicString path, CoreBasicString body, unsigned short port,
                                unsigned int attempts);
