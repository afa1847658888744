/*
 * Hands out the one shared ProxyLookups by reference, so a switch changed by one caller is seen by
 * later ones.
 */
#include "conf/app/proxy_lookups.h"

ProxyLookups& GetProxyLookups()
{
    static ProxyLookups lookups;
    return lookups;
}
