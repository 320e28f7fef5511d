#include "jn-http/tls.h"

CURLcode jn::http::tls::setupVerifierCallback(CURL*, void*, void*)
{
    jn::eventlog_die("{}: Unimplemented function!\n",
                     "CURLcode jn::http::tls::setupVerifierCallback(CURL*, void*, void*)");
}

CURLcode jn::http::tls::configurePartialChain(CURL*, void*, void*)
{
    jn::eventlog_die("{}: Unimplemented function!\n",
                     "CURLcode jn::http::tls::configurePartialChain(CURL*, void*, void*)");
}

CURLcode jn::http::tls::setupSSLCTXCallback(CURL*, void*, void*)
{
    jn::eventlog_die("{}: Unimplemented function!\n",
                     "CURLcode jn::http::tls::setupSSLCTXCallback(CURL*, void*, void*)");
}
