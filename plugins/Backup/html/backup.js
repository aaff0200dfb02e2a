// The Backup pages' script. The plug-in fills the pages by calling Backup.update();
// user actions leave the page as "click:" and "checkbox:" links, which the host hands
// to the plug-in. Data is always set as text, never as markup.
(function () {
  'use strict';
  var page = document.body.getAttribute('data-page');
  // Given by the plug-in when the page loads; a destructive link without it is not run.
  var secret = '';
  var busyButtons = [];
  var engine = { state: 'answering', dataAt: 0 };

  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); }
  // Sets a box's content only when its data changed: the dashboard is read every
  // second, and rebuilding unchanged rows would only churn the page's memory.
  var drawn = {};
  function changed(key, value) {
    var text = JSON.stringify(value === undefined ? null : value);
    if (drawn[key] === text) return false;
    drawn[key] = text;
    return true;
  }

  // ---- what every page has: the menu bar, the engine banner, the banner areas and
  // ---- the confirmation box
  function addChrome() {
    var menu = el('nav', 'menu');
    menu.appendChild(el('span', 'brand', 'Backup'));
    [['dashboard', 'index.html', 'Dashboard'], ['folders', 'folders.html', 'Protected folders'],
     ['restore', 'restore.html', 'Restore'], ['settings', 'settings.html', 'Settings']].forEach(function (m) {
      var a = el('a', m[0] === page ? 'current' : '', m[2]);
      a.href = m[1];
      a.id = 'm-' + m[0];
      menu.appendChild(a);
    });
    var down = el('div', 'banner error engine');
    down.id = 'engine-banner';
    down.hidden = true;
    var words = el('div', 'banner-body');
    words.appendChild(el('strong', null, 'The backup engine is not responding'));
    var why = el('span', 'engine-why');
    why.id = 'engine-why';
    words.appendChild(why);
    var asOf = el('span', 'stale-note');
    asOf.id = 'stale-note';
    words.appendChild(asOf);
    down.appendChild(words);
    var buttons = el('div', 'buttons');
    var start = el('button', 'primary', 'Start');
    start.id = 'engine-start';
    start.onclick = function () { send('startengine', {}, start); };
    var retry = el('button', null, 'Retry');
    retry.id = 'engine-retry';
    retry.onclick = function () { send('retry', { page: page }, retry); };
    buttons.appendChild(start);
    buttons.appendChild(retry);
    down.appendChild(buttons);
    var banners = el('div');
    banners.id = 'banners';
    banners.setAttribute('aria-live', 'polite');
    var live = el('div');
    live.id = 'live';
    var confirm = el('div', 'confirm');
    confirm.id = 'confirm';
    confirm.hidden = true;
    [['span', 'confirm-text', '', ''], ['button', 'confirm-yes', 'danger', 'Yes'],
     ['button', 'confirm-no', '', 'No']].forEach(function (c) {
      var e = el(c[0], c[2], c[3]);
      e.id = c[1];
      confirm.appendChild(e);
    });
    var first = document.body.firstChild;
    [menu, down, banners, live, confirm].forEach(function (e) { document.body.insertBefore(e, first); });
  }
  addChrome();

  // ---- links to the plug-in -------------------------------------------------------
  // An action's button shows it is at work until the plug-in reports the outcome.
  function busy(button) {
    if (!button || button.tagName !== 'BUTTON' || button.disabled) return;
    button.setAttribute('data-label', button.textContent);
    button.textContent = 'Working…';
    button.disabled = true;
    busyButtons.push(button);
  }
  function idle() {
    busyButtons.forEach(function (b) {
      b.disabled = false;
      b.textContent = b.getAttribute('data-label');
      b.removeAttribute('data-label');
    });
    busyButtons = [];
  }
  function send(action, args, origin) {
    var q = [];
    if (args) {
      Object.keys(args).forEach(function (k) {
        q.push(encodeURIComponent(k) + '=' + encodeURIComponent(args[k] === undefined ? '' : args[k]));
      });
    }
    if (action !== 'browse' && action !== 'refresh' && action !== 'choose') busy(origin || document.activeElement);
    window.location.href = 'click:' + encodeURIComponent(action) + (q.length ? '?' + q.join('&') : '');
  }
  function checkbox(id, on) { window.location.href = 'checkbox:' + id + ',' + (on ? 'true' : 'false'); }

  // The one confirmation of the pages: shows `text`; Yes sends `action` with `args`
  // and the page's secret, No sends nothing. The plug-in calls it too, for a
  // destructive link that did not come through it.
  function confirmThen(text, action, args) {
    var origin = document.activeElement;
    var box = $('confirm');
    $('confirm-text').textContent = text;
    box.hidden = false;
    $('confirm-yes').onclick = function () {
      box.hidden = true;
      var a = {};
      Object.keys(args || {}).forEach(function (k) { a[k] = args[k]; });
      a.confirm = secret;
      send(action, a, origin);
    };
    $('confirm-no').onclick = function () { box.hidden = true; };
    $('confirm-no').focus();
    return 'ok';
  }

  // ---- formatting -----------------------------------------------------------------
  function bytes(n) {
    if (n === undefined || n === null || n < 0) return '—';
    var units = ['B', 'KB', 'MB', 'GB', 'TB'];
    var i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return (i ? n.toFixed(1) : n) + ' ' + units[i];
  }
  function p2(x) { return (x < 10 ? '0' : '') + x; }
  function clock(d) { return p2(d.getHours()) + ':' + p2(d.getMinutes()) + ':' + p2(d.getSeconds()); }
  function when(seconds) {
    var d = new Date(seconds * 1000);
    return d.getFullYear() + '-' + p2(d.getMonth() + 1) + '-' + p2(d.getDate()) + ' ' + clock(d);
  }
  // The engine's "YYYY-MM-DD HH:MM:SS" (local time): the time alone today, else the day too.
  function engineTime(text) {
    var m = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d)(:\d\d)?/.exec(text || '');
    if (!m) return text || '';
    var now = new Date();
    var today = +m[1] === now.getFullYear() && +m[2] === now.getMonth() + 1 && +m[3] === now.getDate();
    return today ? m[4] + ':' + m[5] + (m[6] || '') : m[1] + '-' + m[2] + '-' + m[3] + ' ' + m[4] + ':' + m[5];
  }
  function or(text, fallback) { return text === undefined || text === null || text === '' ? fallback : text; }

  // ---- banners --------------------------------------------------------------------
  // A notice: its sentence, a link to the page that helps, the technical detail
  // behind a disclosure.
  function banner(kind, n, closable) {
    var b = el('div', 'banner ' + kind);
    var body = el('div', 'banner-body');
    body.appendChild(el('span', null, n.text));
    if (n.link) {
      var names = { 'settings.html': 'Settings', 'folders.html': 'Protected folders', 'restore.html': 'Restore' };
      body.appendChild(document.createTextNode(' — '));
      var a = el('a', null, names[n.link] || n.link);
      a.href = n.link;
      body.appendChild(a);
    }
    if (n.detail) {
      var d = el('details');
      d.appendChild(el('summary', null, 'Details'));
      d.appendChild(el('code', 'path', n.detail));
      body.appendChild(d);
    }
    b.appendChild(body);
    if (closable) {
      var x = el('button', null, '×');
      x.title = 'Close';
      x.onclick = function () { b.parentNode && b.parentNode.removeChild(b); };
      b.appendChild(x);
      if (kind === 'info') setTimeout(function () { b.parentNode && b.parentNode.removeChild(b); }, 8000);
    }
    return b;
  }
  function showNotices(notices) {
    var area = $('banners');
    (notices || []).forEach(function (n) {
      area.insertBefore(banner(n.kind, n, true), area.firstChild);
    });
    while (area.childNodes.length > 6) area.removeChild(area.lastChild);
  }
  function showLive(live) {
    if (!changed('live', live)) return;
    var area = $('live');
    clear(area);
    (live || []).forEach(function (n) { area.appendChild(banner('error', n, false)); });
  }
  // Whether the engine answers: a banner on every page, and what the page shows is
  // marked as read before, with the time it was read.
  function engineState(state) {
    engine.state = state;
    var down = state !== 'answering';
    $('engine-banner').hidden = !down;
    document.body.classList.toggle('stale', down);
    document.body.setAttribute('data-engine', state);
    if (!down) return;
    $('engine-start').hidden = state !== 'stopped';
    $('engine-why').textContent = state === 'stopped' ? ' It is not running.' :
      ' It has not answered for several seconds.';
    $('stale-note').textContent = engine.dataAt ?
      ' The values below are as of ' + clock(new Date(engine.dataAt)) + '.' : ' Nothing was read from it yet.';
  }

  // ---- dashboard ------------------------------------------------------------------
  function chart(points) {
    if (!changed('chart', points)) return;
    var box = $('chart');
    clear(box);
    if (!points || points.length < 2) {
      box.appendChild(el('p', 'muted', 'The chart fills as the pools change.'));
      return;
    }
    var ns = 'http://www.w3.org/2000/svg';
    var W = 600, H = 120, pad = 4;
    var t0 = points[0][0], t1 = points[points.length - 1][0];
    var max = 0;
    points.forEach(function (p) { max = Math.max(max, p[1], p[2]); });
    var svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    svg.setAttribute('preserveAspectRatio', 'none');
    [1, 2].forEach(function (k) {
      var line = document.createElementNS(ns, 'polyline');
      line.setAttribute('class', k === 1 ? 'local' : 'remote');
      line.setAttribute('points', points.map(function (p) {
        var x = pad + (W - 2 * pad) * (t1 > t0 ? (p[0] - t0) / (t1 - t0) : 1);
        var y = H - pad - (H - 2 * pad) * (max > 0 ? Math.max(0, p[k]) / max : 0);
        return x.toFixed(1) + ',' + y.toFixed(1);
      }).join(' '));
      svg.appendChild(line);
    });
    box.appendChild(svg);
    var span = t1 - t0;
    var last = points[points.length - 1];
    // Outside the drawing, which is stretched to the card's width.
    box.appendChild(el('p', 'muted caption', max > 0 ?
      'Top of the chart ' + bytes(max) + ' · now local ' + bytes(last[1]) + ', remote ' + bytes(last[2]) +
      ' · blue: local, orange dashed: remote · last ' + (span < 120 ? span + ' s' : Math.round(span / 60) + ' min') :
      'Nothing stored in the pools yet.'));
  }
  function bar(id, used, allocated) {
    var pct = allocated > 0 ? Math.min(100, Math.round(100 * used / allocated)) : 0;
    $(id + '-bar').style.width = pct + '%';
    $(id).textContent = bytes(used) + (allocated > 0 ? ' of ' + bytes(allocated) + ' (' + pct + '%)' : '');
  }
  function baseName(path) { var i = (path || '').lastIndexOf('/'); return i < 0 ? path : path.slice(i + 1); }
  function toggle(id, show) { var e = $(id); if (e) e.hidden = !show; }
  // Rows of a box, one per key, made once and then only filled.
  function rows(box, tag, keys, make) {
    var have = {};
    Array.prototype.forEach.call(box.children, function (r) { have[r.getAttribute('data-key')] = r; });
    var at = 0;
    keys.forEach(function (k) {
      var r = have[k];
      if (!r) { r = make(); r.setAttribute('data-key', k); } else delete have[k];
      if (box.children[at] !== r) box.insertBefore(r, box.children[at] || null);
      at++;
    });
    Object.keys(have).forEach(function (k) { box.removeChild(have[k]); });
    return Array.prototype.slice.call(box.children, 0, keys.length);
  }
  function dashboard(d) {
    var nothing = d.items === 0;
    toggle('first-run', nothing);
    if (d.status) {
      document.body.setAttribute('data-live', '1');
      var s = d.status;
      var working = s.localPending > 0;
      $('s-local').textContent = d.localPaused ? 'Paused' : nothing ? 'Nothing chosen yet' : or(s.localStatus, 'unknown');
      // Rebuilt only when it changed, so an opened "Details" stays open.
      if (changed('remote', [d.remoteSetUp, d.remoteProblem, d.remotePaused, s.remoteStatus])) {
        clear($('s-remote'));
        if (d.remoteSetUp === false) {
          $('s-remote').appendChild(document.createTextNode('Remote backup is not set up — '));
          var set = el('a', null, 'Settings');
          set.href = 'settings.html';
          $('s-remote').appendChild(set);
        } else if (d.remoteProblem && !d.remotePaused) {
          // The server is away: the copies wait for it, which the user should know.
          $('s-remote').appendChild(el('span', 'problem',
            'Waiting for the server — it cannot be reached; the copies are kept and sent when it is back.'));
          var more = el('details');
          more.appendChild(el('summary', null, 'Details'));
          more.appendChild(el('span', 'muted', d.remoteProblem));
          $('s-remote').appendChild(more);
        } else {
          $('s-remote').textContent = d.remotePaused ? 'Paused' : or(s.remoteStatus, 'unknown');
        }
      }
      $('s-backup').textContent = nothing ? 'Nothing to back up yet' :
        or(s.backupStatus, 'unknown') + (working && s.percent > 0 ? ' (' + s.percent + '% done)' : '');
      $('s-protected').textContent = s.localProtected;
      if (d.counted) $('s-protected').appendChild(el('span', 'muted', ' counted in the local pool'));
      var copying = (d.threads || []).filter(function (t) { return t.name === 'Local' && t.source; })[0];
      $('s-pending').textContent = s.localPending + (working && copying ? ' — copying ' + baseName(copying.source) : '');
      $('s-remote-counts').textContent = d.counted ? '—' : s.remoteProtected + ' / ' + s.remotePending;
      toggle('b-pause-local', !d.localPaused && !nothing);
      toggle('b-resume-local', !!d.localPaused);
      toggle('b-pause-remote', d.remoteSetUp !== false && !d.remotePaused);
      toggle('b-resume-remote', d.remoteSetUp !== false && !!d.remotePaused);
      toggle('b-initial', !nothing);
      toggle('b-abort', working);
    }
    if (d.failed && changed('failed', [d.failedCount, d.failed])) {
      toggle('failed-card', d.failed.length > 0);
      $('failed-count').textContent = d.failedCount;
      var fbox = $('failed');
      clear(fbox);
      d.failed.forEach(function (f) {
        var li = el('li');
        li.appendChild(el('span', 'path', f.path));
        li.appendChild(el('span', 'muted', ' — ' + f.reason));
        fbox.appendChild(li);
      });
    }
    if (d.threads && changed('threads', [d.threads, nothing])) {
      var box = $('threads');
      var list = nothing ? [] : d.threads;
      rows(box, 'div', list.map(function (t) { return t.name; }), function () {
        var row = el('div', 'thread');
        row.appendChild(el('span', 'name'));
        row.appendChild(el('span', 'muted what'));
        var b = el('div', 'bar');
        b.appendChild(el('div'));
        row.appendChild(b);
        row.appendChild(el('div', 'muted path source'));
        return row;
      }).forEach(function (row, i) {
        var t = list[i];
        // A bar shows work: how much of what waits is done, never 100 % of nothing.
        var work = t.pending > 0;
        row.children[0].textContent = t.name;
        row.children[1].textContent = ' ' + (t.status === 'Disabled' ? 'Off' : or(t.status, '')) +
          (work ? ' · ' + t.percent + '% · ' + t.pending + ' waiting' : t.status === 'Idle' ? ' · nothing waiting' : '');
        row.children[2].hidden = !work;
        row.children[2].firstChild.style.width = (work ? Math.max(0, Math.min(100, t.percent)) : 0) + '%';
        row.children[3].textContent = work && t.source ? 'Copying ' + t.source : '';
      });
      $('no-activity').hidden = list.length > 0;
      $('no-activity').textContent = nothing ? 'Nothing to do until folders are chosen.' : 'No activity reported.';
    }
    if (d.space) {
      bar('sp-local', d.space.localUsed, d.space.localAllocated);
      bar('sp-remote', d.space.remoteUsed, d.space.remoteAllocated);
    }
    chart(d.chart);
    if (d.last && changed('last', d.last)) {
      // Times and sizes never break inside; a long name may.
      var last = $('last');
      clear(last);
      last.appendChild(el('span', 'nowrap', engineTime(d.last.when)));
      last.appendChild(document.createTextNode(' · ' + (d.last.failed ? 'Failed: ' : '') + d.last.what + ' '));
      last.appendChild(el('span', 'path', d.last.name));
      if (d.last.size > 0) {
        last.appendChild(document.createTextNode(' · '));
        last.appendChild(el('span', 'nowrap', bytes(d.last.size)));
      }
      last.title = d.last.path;
    }
    if (d.events && changed('events', d.events)) {
      var body = $('events');
      clear(body);
      d.events.forEach(function (e) {
        var tr = el('tr');
        tr.appendChild(el('td', 'time', engineTime(e.when)));
        var td = el('td', 'event', e.what + ' ');
        td.appendChild(el('span', 'name', e.name));
        td.title = e.path;
        tr.appendChild(td);
        body.appendChild(tr);
      });
      if (!d.events.length) {
        var none = el('td', 'muted', 'No events yet.');
        none.colSpan = 2;
        body.appendChild(el('tr')).appendChild(none);
      }
    }
  }

  // ---- protected folders ----------------------------------------------------------
  function folders(d) {
    if (d.protected !== undefined) {
      $('f-counts').textContent = d.protected + (d.protected === 1 ? ' file' : ' files') + ' protected, ' +
        d.pending + ' pending.';
    }
    ['backup', 'exclusion', 'scheduled'].forEach(function (name) {
      if (!d[name] || !changed('list-' + name, d[name])) return;
      var body = $('list-' + name);
      clear(body);
      d[name].forEach(function (item) {
        var tr = el('tr');
        tr.appendChild(el('td', 'path', item.path));
        var state = !item.exists ? ['missing', 'not on disk'] :
          name === 'exclusion' ? ['folder', 'excluded'] :
          item.failed ? ['missing', 'not protected: ' + item.failed] :
          item.stored === true ? ['stored', 'protected'] :
          item.stored === false ? ['pending', 'waiting for the first copy'] : ['folder', 'listed'];
        var td = el('td');
        td.appendChild(el('span', 'state ' + state[0], state[1]));
        tr.appendChild(td);
        var act = el('td');
        var rm = el('button', 'small', 'Remove');
        rm.onclick = function () {
          confirmThen('Remove ' + item.path + ' from this list?' + (name === 'exclusion' ? '' :
            ' Its stored copies stay in the backup pools.'), 'remove', { list: name, path: item.path });
        };
        act.appendChild(rm);
        tr.appendChild(act);
        body.appendChild(tr);
      });
      if (!d[name].length) {
        var tr = el('tr');
        var td = el('td', 'muted', 'Nothing here yet.');
        td.colSpan = 3;
        tr.appendChild(td);
        body.appendChild(tr);
      }
    });
  }

  // ---- wiring ---------------------------------------------------------------------
  document.querySelectorAll('[data-action]').forEach(function (b) {
    b.addEventListener('click', function (ev) {
      ev.preventDefault();
      var c = b.getAttribute('data-confirm');
      if (c) confirmThen(c, b.getAttribute('data-action'), {});
      else send(b.getAttribute('data-action'), {}, b);
    });
  });
  document.querySelectorAll('[data-choose]').forEach(function (b) {
    b.addEventListener('click', function () { send('choose', { target: b.getAttribute('data-choose') }); });
  });
  document.querySelectorAll('form.add').forEach(function (f) {
    f.addEventListener('submit', function (ev) {
      ev.preventDefault();
      var input = f.querySelector('input');
      send('add', { list: f.getAttribute('data-list'), path: input.value.trim() }, f.querySelector('button[type=submit]'));
    });
  });
  var renderers = { dashboard: dashboard, folders: folders };
  window.Backup = {
    // Called by the plug-in: data for a page (or null), banners from an action, the
    // banners of the last reading (replacing the previous ones), and the state: whether
    // the engine answers, and whether this is the outcome of the page's last action.
    update: function (which, data, notices, live, state) {
      state = state || {};
      showNotices(notices);
      if (live) showLive(live);
      if (data && which === page && renderers[which]) {
        renderers[which](data);
        document.body.setAttribute('data-filled', '1');
        if (state.engine === 'answering') engine.dataAt = Date.now();
      }
      if (state.engine) engineState(state.engine);
      if (state.done) idle();
      return 'ok';
    },
    confirmThen: confirmThen,
    setSecret: function (s) { secret = s; return 'ok'; },
    setField: function (id, value) { var f = $(id); if (f) f.value = value; return 'ok'; },
    addField: function (list) { var f = $('add-' + list); return f ? f.value : ''; },
    text: function () { return document.body.innerText; },
    page: page,
    // A page's own script (loaded after this one) adds its renderer here.
    register: function (which, render) { renderers[which] = render; },
    ui: { $: $, el: el, clear: clear, send: send, checkbox: checkbox, confirmThen: confirmThen, or: or,
          bytes: bytes, when: when }
  };
})();
