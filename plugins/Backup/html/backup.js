// The Backup pages' script. The plug-in fills the pages by calling Backup.update();
// user actions leave the page as "click:" and "checkbox:" links, which the host hands
// to the plug-in. Data is always set as text, never as markup.
(function () {
  'use strict';
  var page = document.body.getAttribute('data-page');

  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); }

  // ---- what every page has: the menu bar, the banner areas, the confirmation box -----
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
    [menu, banners, live, confirm].forEach(function (e) { document.body.insertBefore(e, first); });
  }
  addChrome();

  // ---- links to the plug-in -------------------------------------------------------
  function send(action, args) {
    var q = [];
    if (args) {
      Object.keys(args).forEach(function (k) {
        q.push(encodeURIComponent(k) + '=' + encodeURIComponent(args[k] === undefined ? '' : args[k]));
      });
    }
    window.location.href = 'click:' + encodeURIComponent(action) + (q.length ? '?' + q.join('&') : '');
  }
  function checkbox(id, on) { window.location.href = 'checkbox:' + id + ',' + (on ? 'true' : 'false'); }

  // A destructive action runs only after the user said yes in the page.
  function confirmThen(text, action, args) {
    var box = $('confirm');
    $('confirm-text').textContent = text;
    box.hidden = false;
    $('confirm-yes').onclick = function () { box.hidden = true; send(action, args); };
    $('confirm-no').onclick = function () { box.hidden = true; };
    $('confirm-no').focus();
  }

  // ---- formatting -----------------------------------------------------------------
  function bytes(n) {
    if (n === undefined || n === null || n < 0) return '—';
    var units = ['B', 'KB', 'MB', 'GB', 'TB'];
    var i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return (i ? n.toFixed(1) : n) + ' ' + units[i];
  }
  function when(seconds) {
    var d = new Date(seconds * 1000);
    function p(x) { return (x < 10 ? '0' : '') + x; }
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' +
      p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
  }
  function or(text, fallback) { return text === undefined || text === null || text === '' ? fallback : text; }

  // ---- banners --------------------------------------------------------------------
  function banner(kind, text, closable) {
    var b = el('div', 'banner ' + kind);
    b.appendChild(el('span', null, text));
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
      area.insertBefore(banner(n.kind, n.text, true), area.firstChild);
    });
    while (area.childNodes.length > 6) area.removeChild(area.lastChild);
  }
  function showLive(live) {
    var area = $('live');
    clear(area);
    (live || []).forEach(function (t) { area.appendChild(banner('error', t, false)); });
  }

  // ---- dashboard ------------------------------------------------------------------
  function chart(points) {
    var box = $('chart');
    clear(box);
    if (!points || points.length < 2) {
      box.appendChild(el('p', 'muted', 'The chart fills as samples arrive.'));
      return;
    }
    var ns = 'http://www.w3.org/2000/svg';
    var W = 600, H = 120, pad = 4;
    var t0 = points[0][0], t1 = points[points.length - 1][0];
    var max = 1;
    points.forEach(function (p) { max = Math.max(max, p[1], p[2]); });
    var svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    svg.setAttribute('preserveAspectRatio', 'none');
    [1, 2].forEach(function (k) {
      var line = document.createElementNS(ns, 'polyline');
      line.setAttribute('class', k === 1 ? 'local' : 'remote');
      line.setAttribute('points', points.map(function (p) {
        var x = pad + (W - 2 * pad) * (t1 > t0 ? (p[0] - t0) / (t1 - t0) : 1);
        var y = H - pad - (H - 2 * pad) * (Math.max(0, p[k]) / max);
        return x.toFixed(1) + ',' + y.toFixed(1);
      }).join(' '));
      svg.appendChild(line);
    });
    box.appendChild(svg);
    // Outside the drawing, which is stretched to the card's width.
    box.appendChild(el('p', 'muted caption', 'Top of the chart ' + bytes(max) +
      ' · blue: local, orange dashed: remote · last ' + Math.round((t1 - t0) / 60) + ' min'));
  }
  function bar(id, used, allocated) {
    var pct = allocated > 0 ? Math.min(100, Math.round(100 * used / allocated)) : 0;
    $(id + '-bar').style.width = pct + '%';
    $(id).textContent = bytes(used) + (allocated > 0 ? ' of ' + bytes(allocated) + ' (' + pct + '%)' : '');
  }
  function dashboard(d) {
    $('engine-down').hidden = d.engine !== false;
    if (d.engine === false) {
      $('s-local').textContent = 'Engine stopped';
      return;
    }
    if (d.status) {
      document.body.setAttribute('data-live', '1');
      var s = d.status;
      $('s-local').textContent = or(s.localStatus, 'unknown');
      $('s-remote').textContent = or(s.remoteStatus, 'unknown');
      $('s-backup').textContent = or(s.backupStatus, 'unknown') + (s.percent > 0 ? ' (' + s.percent + '%)' : '');
      $('s-protected').textContent = s.localProtected;
      if (d.counted) $('s-protected').appendChild(el('span', 'muted', ' counted in the local pool'));
      $('s-pending').textContent = s.localPending;
      $('s-remote-counts').textContent = d.counted ? '—' : s.remoteProtected + ' / ' + s.remotePending;
    }
    if (d.threads) {
      var box = $('threads');
      clear(box);
      d.threads.forEach(function (t) {
        var row = el('div', 'thread');
        row.appendChild(el('span', 'name', t.name));
        row.appendChild(el('span', 'muted', ' ' + or(t.status, '') + ' · ' + t.percent + '%'));
        var b = el('div', 'bar');
        var fill = el('div');
        fill.style.width = Math.max(0, Math.min(100, t.percent)) + '%';
        b.appendChild(fill);
        row.appendChild(b);
        if (t.source) row.appendChild(el('div', 'muted', or(t.action, '') + ' ' + t.source));
        box.appendChild(row);
      });
      if (!d.threads.length) box.appendChild(el('p', 'muted', 'No activity reported.'));
    }
    if (d.space) {
      bar('sp-local', d.space.localUsed, d.space.localAllocated);
      bar('sp-remote', d.space.remoteUsed, d.space.remoteAllocated);
    }
    chart(d.chart);
    if (d.last) {
      $('last').textContent = d.last.action ? d.last.when + ' · ' + d.last.action + ' ' + d.last.source +
        ' · ' + or(d.last.status, '') + ' · ' + bytes(d.last.size) : 'Nothing replicated yet.';
    }
    if (d.events) {
      var body = $('events');
      clear(body);
      d.events.forEach(function (e) {
        var tr = el('tr');
        tr.appendChild(el('td', null, e.when));
        tr.appendChild(el('td', null, e.action));
        tr.appendChild(el('td', null, e.source));
        body.appendChild(tr);
      });
    }
  }

  // ---- protected folders ----------------------------------------------------------
  function folders(d) {
    if (d.protected !== undefined) $('f-counts').textContent = d.protected + ' files protected, ' + d.pending + ' pending.';
    ['backup', 'exclusion', 'scheduled'].forEach(function (name) {
      if (!d[name]) return;
      var body = $('list-' + name);
      clear(body);
      d[name].forEach(function (item) {
        var tr = el('tr');
        tr.appendChild(el('td', null, item.path));
        var state = !item.exists ? ['missing', 'not on disk'] :
          item.stored === true ? ['stored', 'protected'] :
          item.stored === false ? ['pending', 'waiting for the first copy'] : ['folder', 'listed'];
        var td = el('td');
        td.appendChild(el('span', 'state ' + state[0], state[1]));
        tr.appendChild(td);
        var act = el('td');
        var rm = el('button', 'small', 'Remove');
        rm.onclick = function () {
          confirmThen('Remove ' + item.path + ' from this list?', 'remove', { list: name, path: item.path });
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
      else send(b.getAttribute('data-action'), {});
    });
  });
  document.querySelectorAll('[data-choose]').forEach(function (b) {
    b.addEventListener('click', function () { send('choose', { target: b.getAttribute('data-choose') }); });
  });
  document.querySelectorAll('form.add').forEach(function (f) {
    f.addEventListener('submit', function (ev) {
      ev.preventDefault();
      var input = f.querySelector('input');
      send('add', { list: f.getAttribute('data-list'), path: input.value.trim() });
    });
  });
  var renderers = { dashboard: dashboard, folders: folders };
  window.Backup = {
    // Called by the plug-in: data for a page (or null), banners from an action, and
    // the banners of the last reading (replacing the previous ones).
    update: function (which, data, notices, live) {
      showNotices(notices);
      if (live) showLive(live);
      if (data && which === page && renderers[which]) {
        renderers[which](data);
        document.body.setAttribute('data-filled', '1');
      }
      return 'ok';
    },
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
