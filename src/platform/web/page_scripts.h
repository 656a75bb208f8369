// The scripts a browser puts into every page before the page's own, and the
// bindings through which they reach the browser. Pages see only what the
// scripts make of them: each script takes its binding off the page's global
// object.
#pragma once

namespace plat::web::scripts {

// The bindings behind the page function and the title watch. Pages see only
// cefQuery and cefQueryCancel: the shims take the bindings off the page's
// global object.
constexpr char kBindingName[] = "__velourCefQuery";
constexpr char kTitleBindingName[] = "__velourTitle";
constexpr char kCursorBindingName[] = "__velourCursor";
constexpr char kExternalBindingName[] = "__velourIeQuery";

// window.external.ieQuery(text): one string argument, else nothing is sent
// and the page sees no error.
constexpr char kExternalShim[] = R"JS((function () {
  var send = window.__velourIeQuery;
  if (typeof send !== 'function') return;
  try { delete window.__velourIeQuery; } catch (e) {}
  var ext = window.external;
  if (!ext || (typeof ext !== 'object' && typeof ext !== 'function')) {
    ext = {};
    try { Object.defineProperty(window, 'external', {value: ext, configurable: true}); } catch (e) {}
  }
  try {
    Object.defineProperty(ext, 'ieQuery', {configurable: true, value: function (text) {
      if (arguments.length === 1 && typeof text === 'string') send(text);
    }});
  } catch (e) {}
})();)JS";

// cefQuery({request: text, onSuccess, onFailure, persistent}) hands the text
// to the host and answers a query id; the host never calls the callbacks.
constexpr char kQueryShim[] = R"JS((function () {
  var send = window.__velourCefQuery;
  if (typeof send !== 'function') return;
  try { delete window.__velourCefQuery; } catch (e) {}
  var lastId = 0;
  window.cefQuery = function (query) {
    if (!query || typeof query !== 'object' || typeof query.request !== 'string')
      throw new Error('Invalid arguments');
    send(query.request);
    return ++lastId;
  };
  window.cefQueryCancel = function (id) {};
})();)JS";

// The main frame's title (its address while it has none), sent when it
// changes.
constexpr char kTitleShim[] = R"JS((function () {
  var send = window.__velourTitle;
  if (typeof send !== 'function') return;
  try { delete window.__velourTitle; } catch (e) {}
  if (window !== window.top) return;
  var last = null;
  function check() {
    var t = document.title || location.href;
    if (t !== last) { last = t; send(t); }
  }
  new MutationObserver(check).observe(document, {subtree: true, childList: true, characterData: true});
  document.addEventListener('DOMContentLoaded', check);
  window.addEventListener('load', check);
})();)JS";

// The pointer under the mouse, sent when it changes. "auto" is resolved as
// the browser would: text where the pointer is over editable or plain text.
constexpr char kCursorShim[] = R"JS((function () {
  var send = window.__velourCursor;
  if (typeof send !== 'function') return;
  try { delete window.__velourCursor; } catch (e) {}
  if (window !== window.top) return;
  var last = null;
  function editable(e) {
    if (!e) return false;
    if (e.isContentEditable) return true;
    var tag = e.tagName;
    if (tag === 'TEXTAREA') return true;
    if (tag !== 'INPUT') return false;
    return !/^(button|submit|reset|checkbox|radio|file|image|color|range)$/i.test(e.type);
  }
  function overText(x, y) {
    var r = document.caretRangeFromPoint ? document.caretRangeFromPoint(x, y) : null;
    if (!r || r.startContainer.nodeType !== 3) return false;
    var range = document.createRange();
    range.selectNodeContents(r.startContainer);
    var rects = range.getClientRects();
    for (var i = 0; i < rects.length; ++i) {
      var b = rects[i];
      if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
    }
    return false;
  }
  document.addEventListener('mousemove', function (ev) {
    var t = ev.target && ev.target.nodeType === 1 ? ev.target : null;
    var c = t ? getComputedStyle(t).cursor : 'auto';
    if (c.indexOf(',') >= 0) c = c.substring(c.lastIndexOf(',') + 1).trim();
    if (c === 'auto') c = editable(t) || overText(ev.clientX, ev.clientY) ? 'text' : 'default';
    if (c !== last) { last = c; send(c); }
  }, true);
})();)JS";

// A drop-down select draws no list in a headless browser, and the one it
// keeps out of sight would take the keys. A press that would open it (the
// left button, Space, Enter, F4, Alt+Up/Down) is taken here instead and the
// select's items go to the host, which shows them; the pick comes back
// through __velourSelectPick, which sets the value and fires input and
// change as the browser's own list does. Only events of the user count.
// It runs in every frame: the host places the list by the frame's place.
constexpr char kSelectBindingName[] = "__velourSelect";
constexpr char kSelectShim[] = R"JS((function () {
  var send = window.__velourSelect;
  if (typeof send !== 'function') return;
  try { delete window.__velourSelect; } catch (e) {}
  var open = null, last = 0;
  function dropDown(t) {
    var s = t && t.nodeType === 1 && t.closest ? t.closest('select') : null;
    return s && !s.multiple && !(s.size > 1) && !s.disabled ? s : null;
  }
  function report(s) {
    var items = [];
    function add(o, off, m) {
      if (o.hidden) return;
      items.push({t: o.label, v: o.value, d: o.disabled || off, s: o.selected, i: o.index, m: m});
    }
    for (var c = s.firstElementChild; c; c = c.nextElementSibling) {
      if (c.tagName === 'OPTION') add(c, false, false);
      else if (c.tagName === 'OPTGROUP') {
        items.push({g: true, t: c.label, d: c.disabled});
        for (var o = c.firstElementChild; o; o = o.nextElementSibling)
          if (o.tagName === 'OPTION') add(o, c.disabled, true);
      }
    }
    var r = s.getBoundingClientRect();
    open = {serial: ++last, select: s};
    send(JSON.stringify({serial: last, rect: [r.left, r.top, r.right, r.bottom], items: items}));
  }
  window.addEventListener('mousedown', function (e) {
    if (!e.isTrusted || e.button !== 0) return;
    var s = dropDown(e.target);
    if (!s) return;
    e.preventDefault();
    s.focus();
    report(s);
  }, true);
  window.addEventListener('keydown', function (e) {
    if (!e.isTrusted) return;
    var s = dropDown(e.target), k = e.key;
    if (!s) return;
    if (k === ' ' || k === 'Enter' || k === 'F4' || (e.altKey && (k === 'ArrowDown' || k === 'ArrowUp'))) {
      e.preventDefault();
      report(s);
    }
  }, true);
  // The characters of those keys open the hidden list too.
  window.addEventListener('keypress', function (e) {
    if (e.isTrusted && dropDown(e.target) && (e.key === ' ' || e.key === 'Enter')) e.preventDefault();
  }, true);
  Object.defineProperty(window, '__velourSelectPick', {value: function (serial, index) {
    if (!open || open.serial !== serial) return;
    var s = open.select;
    open = null;
    if (index < 0 || !s.isConnected) return;
    var o = s.options[index];
    if (!o || o.disabled || (o.parentNode && o.parentNode.tagName === 'OPTGROUP' && o.parentNode.disabled)) return;
    if (s.selectedIndex === index) return;
    s.selectedIndex = index;
    s.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
    s.dispatchEvent(new Event('change', {bubbles: true}));
  }});
})();)JS";

// A date or colour field draws no picker in a headless browser either. A
// press that would open one (the left button on the field, Space or Enter
// on a colour, F4 or Alt+Up/Down on a date) is taken here and the field's
// value goes to the host, which shows the picker; the answer comes back
// through __velourPickerSet, which writes the value and fires input and
// change as the browser's own picker does. A date and time field is picked
// by its date and keeps its time; a month field by any day of the month. A
// time field has no picker here: it is
// edited in place by keyboard, and its clock button and keys open nothing
// (the hidden picker would take the keys). Only events of the user count.
constexpr char kPickerBindingName[] = "__velourPicker";
constexpr char kPickerShim[] = R"JS((function () {
  var send = window.__velourPicker;
  if (typeof send !== 'function') return;
  try { delete window.__velourPicker; } catch (e) {}
  var kinds = {'date': 0, 'datetime-local': 0, 'month': 0, 'color': 1};
  var open = null, last = 0;
  function field(t) {
    if (!t || t.nodeType !== 1 || t.tagName !== 'INPUT' || !(t.type in kinds)) return null;
    return t.disabled || t.readOnly ? null : t;
  }
  function timeField(t) {
    return t && t.nodeType === 1 && t.tagName === 'INPUT' && t.type === 'time' ? t : null;
  }
  // A date and time field gives its date, a month field its first day (as
  // a limit to the end: its last day).
  function day(f, v, end) {
    if (f.type !== 'month') return f.type === 'datetime-local' ? String(v || '').substring(0, 10) : v;
    var m = /^(\d{4})-(\d{2})$/.exec(v || '');
    if (!m) return '';
    var d = end ? new Date(Date.UTC(+m[1], +m[2], 0)).getUTCDate() : 1;
    return v + '-' + (d < 10 ? '0' : '') + d;
  }
  function report(f) {
    var r = f.getBoundingClientRect();
    open = {serial: ++last, field: f};
    send(JSON.stringify({serial: last, kind: kinds[f.type], rect: [r.left, r.top, r.right, r.bottom],
                         value: day(f, f.value), min: day(f, f.min), max: day(f, f.max, true)}));
  }
  window.addEventListener('mousedown', function (e) {
    if (!e.isTrusted || e.button !== 0) return;
    var f = field(e.target);
    if (!f) return;
    e.preventDefault();
    f.focus();
    report(f);
  }, true);
  // The click would open the browser's own, hidden picker.
  window.addEventListener('click', function (e) {
    if (e.isTrusted && (field(e.target) || timeField(e.target))) e.preventDefault();
  }, true);
  window.addEventListener('keydown', function (e) {
    if (!e.isTrusted) return;
    var f = field(e.target), k = e.key;
    if (timeField(e.target) && (k === 'F4' || (e.altKey && (k === 'ArrowDown' || k === 'ArrowUp')))) e.preventDefault();
    if (!f) return;
    var opens = f.type === 'color' ? k === ' ' || k === 'Enter'
                                   : k === 'F4' || (e.altKey && (k === 'ArrowDown' || k === 'ArrowUp'));
    if (opens) {
      e.preventDefault();
      report(f);
    }
  }, true);
  window.addEventListener('keypress', function (e) {
    var f = e.isTrusted ? field(e.target) : null;
    if (f && f.type === 'color' && (e.key === ' ' || e.key === 'Enter')) e.preventDefault();
  }, true);
  window.addEventListener('keyup', function (e) {
    var f = e.isTrusted ? field(e.target) : null;
    if (f && f.type === 'color' && e.key === ' ') e.preventDefault();
  }, true);
  Object.defineProperty(window, '__velourPickerSet', {value: function (serial, value) {
    if (!open || open.serial !== serial) return;
    var f = open.field;
    open = null;
    if (typeof value !== 'string' || !f.isConnected || !field(f)) return;
    if (f.type === 'datetime-local') value += 'T' + (f.value.substring(11) || '00:00');
    if (f.type === 'month') value = value.substring(0, 7);
    if (f.value === value) return;
    f.value = value;
    f.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
    f.dispatchEvent(new Event('change', {bubbles: true}));
  }});
})();)JS";

// The engine's own developer tools front-end, and the binding through which
// it speaks to the page it inspects. Chromium gives a devtools page an
// embedder object whose messages go nowhere in a headless session; the shim
// routes its backend messages through the binding instead, so the front-end
// reaches its page over the pipe and no debugging port is opened.
constexpr char kDevToolsBindingName[] = "__velourDevTools";
constexpr char kDevToolsUrl[] = "devtools://devtools/bundled/devtools_app.html";
constexpr char kDevToolsOrigin[] = "devtools://devtools";
constexpr char kDevToolsShim[] = R"JS((function () {
  var send = window.__velourDevTools;
  if (typeof send !== 'function') return;
  try { delete window.__velourDevTools; } catch (e) {}
  if (window !== window.top) return;
  var host;
  Object.defineProperty(window, 'InspectorFrontendHost', {configurable: false,
    get: function () { return host; },
    set: function (v) {
      host = v;
      if (v && typeof v === 'object' && !Object.getOwnPropertyDescriptor(v, 'sendMessageToBackend'))
        Object.defineProperty(v, 'sendMessageToBackend', {value: function (m) { send(String(m)); }});
    }});
})();)JS";

}  // namespace plat::web::scripts
