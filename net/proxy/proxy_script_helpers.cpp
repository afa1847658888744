/*
 * Holds, as JavaScript source, the test functions that proxy scripts expect to find. EvaluateIn
 * runs it once per interpreter, before the script and after registering dnsResolve, on which
 * isResolvable and isInNet rely. The host tests compare text, and isInNet compares numbers made by
 * ipv4Number. The weekday, date and time tests take off a trailing "GMT" with pacArguments, which
 * selects UTC over local time, and leave ranges to pacInRange. Helpers and script share the global
 * scope, so a script that defines one of these names replaces it for the other helpers too.
 */
#include "net/proxy/proxy_script_helpers.h"

const char ProxyScriptHelpers[] = R"JS(
function isPlainHostName(host) {
    return String(host).indexOf('.') < 0;
}

function dnsDomainIs(host, domain) {
    host = String(host);
    domain = String(domain);
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}

function localHostOrDomainIs(host, hostdom) {
    host = String(host);
    hostdom = String(hostdom);
    return host === hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
}

function isResolvable(host) {
    return dnsResolve(host) !== null;
}

function ipv4Number(text) {
    var parts = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
    if (parts === null)
        return null;
    var value = 0;
    for (var index = 1; index <= 4; ++index) {
        var part = Number(parts[index]);
        if (part > 255)
            return null;
        value = value * 256 + part;
    }
    return value;
}

function isInNet(host, pattern, mask) {
    var address = ipv4Number(host);
    if (address === null) {
        var resolved = dnsResolve(host);
        address = resolved === null ? null : ipv4Number(resolved);
    }
    var net = ipv4Number(pattern);
    var bits = ipv4Number(mask);
    if (address === null || net === null || bits === null)
        return false;
    return ((address & bits) >>> 0) === ((net & bits) >>> 0);
}

function dnsDomainLevels(host) {
    return String(host).split('.').length - 1;
}

function shExpMatch(text, pattern) {
    var expression = String(pattern).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
    return new RegExp('^' + expression + '$').test(String(text));
}

// The arguments without a trailing "GMT", and whether it was there.
function pacArguments(values) {
    var list = Array.prototype.slice.call(values);
    var gmt = list.length > 0 && list[list.length - 1] === 'GMT';
    if (gmt)
        list.pop();
    return { list: list, gmt: gmt };
}

// Inclusive range test that wraps around when the end lies before the start.
function pacInRange(value, start, end) {
    return start <= end ? start <= value && value <= end : value >= start || value <= end;
}

var pacDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var pacMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

function weekdayRange() {
    var call = pacArguments(arguments);
    var now = new Date();
    var today = call.gmt ? now.getUTCDay() : now.getDay();
    var first = pacDays.indexOf(String(call.list[0]).toUpperCase());
    var last = call.list.length > 1 ? pacDays.indexOf(String(call.list[1]).toUpperCase()) : first;
    return first >= 0 && last >= 0 && pacInRange(today, first, last);
}

// Day (1-31), month (a name) and year (a number above 31) of a date range
// bound; absent parts are null.
function pacDateBound(values) {
    var bound = { day: null, month: null, year: null };
    for (var index = 0; index < values.length; ++index) {
        var month = pacMonths.indexOf(String(values[index]).toUpperCase());
        if (month >= 0)
            bound.month = month;
        else if (Number(values[index]) > 31)
            bound.year = Number(values[index]);
        else
            bound.day = Number(values[index]);
    }
    return bound;
}

function pacDateKey(bound, date) {
    return (bound.year === null ? 0 : date.year * 10000) + (bound.month === null ? 0 : date.month * 100) +
        (bound.day === null ? 0 : date.day);
}

function dateRange() {
    var call = pacArguments(arguments);
    var count = call.list.length;
    if (count === 0 || count > 6 || (count > 1 && count % 2 !== 0))
        return false;
    var start = pacDateBound(count === 1 ? call.list : call.list.slice(0, count / 2));
    var end = count === 1 ? start : pacDateBound(call.list.slice(count / 2));
    var now = new Date();
    var today = call.gmt ? { day: now.getUTCDate(), month: now.getUTCMonth(), year: now.getUTCFullYear() }
                         : { day: now.getDate(), month: now.getMonth(), year: now.getFullYear() };
    return pacInRange(pacDateKey(start, today), pacDateKey(start, start), pacDateKey(start, end));
}

function timeRange() {
    var call = pacArguments(arguments);
    var values = call.list.map(Number);
    var now = new Date();
    var hour = call.gmt ? now.getUTCHours() : now.getHours();
    var seconds = hour * 3600 + (call.gmt ? now.getUTCMinutes() : now.getMinutes()) * 60 +
        (call.gmt ? now.getUTCSeconds() : now.getSeconds());
    switch (values.length) {
    case 1:
        return hour === values[0];
    case 2:
        return pacInRange(hour, values[0], values[1]);
    case 4:
        return pacInRange(seconds - seconds % 60, values[0] * 3600 + values[1] * 60, values[2] * 3600 + values[3] * 60);
    case 6:
        return pacInRange(seconds, values[0] * 3600 + values[1] * 60 + values[2],
                          values[3] * 3600 + values[4] * 60 + values[5]);
    }
    return false;
}
)JS";
