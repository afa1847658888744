// The HTTP client of the service (http_client.h): the servers' API
// requests, CONNECT tunnels through proxies, update, key and proxy script
// downloads, all with one User-Agent (user_agent.h). Replies are read as
// they arrive: the head until its empty line within HttpMaxHeadSize
// (http_reply_head.h), chunked bodies with capped size lines
// (http_chunked_body.h), every body within the client's cap. Also the
// query escaping of request URIs and the chunk framing filter of the data
// server's manifest.
//
// Thread-safety: a client belongs to the thread that made it; the parsers
// and EscapeUriComponent keep no shared state.
#pragma once

#include "net/http/chunked_encoding_input_stream.h"
#include "net/http/escape_uri_component.h"
#include "net/http/http_chunked_body.h"
#include "net/http/http_client.h"
#include "net/http/http_header_map.h"
#include "net/http/http_reply_head.h"
#include "net/http/user_agent.h"
