// The Restore page's script, loaded after backup.js: the listing of a pool folder with
// its stored versions, and the restore and purge actions on it. Long listings are drawn
// a slice at a time, so the window stays responsive while they come in.
(function () {
  'use strict';
  var ui = window.Backup.ui;
  var $ = ui.$, el = ui.el, clear = ui.clear, send = ui.send;
  var bytes = ui.bytes, when = ui.when;
  var restore = { pool: 'local', dir: '', search: '', seq: 0, shown: 0, total: 0, queue: [], drawing: false };
  // The first rows come at once; later slices are longer, as each costs a layout too.
  var FIRST_SLICE_MS = 10, SLICE_MS = 40, MIN_ROWS = 20;

  // Every question this page asks goes through here.
  function ask(text, action, args) { ui.confirmThen(text, action, args); }

  function pathOf(name) { return restore.dir === '/' ? '/' + name : restore.dir + '/' + name; }
  function target() { return $('restore-to').value.trim(); }
  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  // The plug-in checks the destination and asks before anything there is replaced.
  function restoreVersion(file, version) {
    send('restore', { pool: restore.pool, file: file, version: version, to: target() });
  }
  function restoreItems(names, extra, dir) {
    var args = { pool: restore.pool, dir: dir || restore.dir, names: names.join('/'), to: target() };
    Object.keys(extra || {}).forEach(function (k) { args[k] = extra[k]; });
    send('restoreitems', args);
  }
  function selectedNames() {
    var names = [];
    document.querySelectorAll('#files input.pick:checked').forEach(function (c) { names.push(c.value); });
    return names;
  }
  function selectionChanged() {
    var n = selectedNames().length;
    $('restore-selected').disabled = n === 0;
    $('restore-selected').textContent = n ? 'Restore selected (' + n + ')' : 'Restore selected';
  }

  function crumbs() {
    var box = $('crumbs');
    clear(box);
    var top = el('a', null, restore.pool === 'local' ? 'Local pool' : 'Remote pool');
    top.onclick = function () { send('browse', { pool: restore.pool, dir: '' }); };
    box.appendChild(top);
    if (!restore.dir) return;
    var acc = '';
    restore.dir.split('/').forEach(function (p, i) {
      if (i === 0 && p === '') return;
      acc += '/' + p;
      box.appendChild(document.createTextNode(' / '));
      var a = el('a', null, p);
      var to = acc;
      a.onclick = function () { send('browse', { pool: restore.pool, dir: to }); };
      box.appendChild(a);
    });
    if (restore.search) box.appendChild(el('span', 'muted', ' · names holding "' + restore.search + '"'));
  }

  var STATES = { protected: 'protected', changed: 'changed since', deleted: 'deleted', folder: 'folder' };

  function fileRow(r) {
    var name = r[0], folder = r[1], state = r[2], versions = r[3];
    var file = pathOf(name);
    var tr = el('tr');
    tr.setAttribute('data-name', name);
    if (state === 'deleted') tr.className = 'gone';
    var tdName = el('td');
    if (!restore.search) {
      var pick = el('input', 'pick');
      pick.type = 'checkbox';
      pick.value = name;
      pick.setAttribute('aria-label', 'Select ' + name);
      pick.checked = $('select-all').checked;  // rows drawn after "select all" join it
      pick.onchange = selectionChanged;
      tdName.appendChild(pick);
    }
    if (folder) {
      var a = el('a', 'dir', name + '/');
      a.onclick = function () { send('browse', { pool: restore.pool, dir: file }); };
      tdName.appendChild(a);
    } else {
      tdName.appendChild(document.createTextNode(name));
    }
    tr.appendChild(tdName);
    var tdState = el('td');
    tdState.appendChild(el('span', 'state ' + state, folder && state === 'deleted' ? 'deleted folder' : STATES[state] || state));
    tr.appendChild(tdState);
    var tdv = el('td', 'versions');
    var tdAct = el('td');
    if (folder) {
      var rf = el('button', 'small', 'Restore folder');
      rf.onclick = function () { restoreItems([], {}, file); };
      tdAct.appendChild(rf);
    } else {
      versions.forEach(function (v) {
        var line = el('div', v[3] ? 'current' : '');
        if (v[3]) {
          line.appendChild(el('span', 'mark', 'current'));
          line.appendChild(document.createTextNode(' '));
        }
        line.appendChild(document.createTextNode(when(v[2]) + ' · ' + bytes(v[1]) + ' '));
        var rb = el('button', 'small', 'Restore');
        rb.title = 'Restore the version of ' + when(v[2]);
        rb.onclick = function () { restoreVersion(file, v[0]); };
        line.appendChild(rb);
        if (restore.pool === 'remote') {
          var pb = el('button', 'small danger', 'Purge');
          pb.onclick = function () {
            ask('Delete the version of ' + when(v[2]) + ' of ' + file + ' from the remote pool for good?',
              'purge', { file: file, version: v[0] });
          };
          line.appendChild(document.createTextNode(' '));
          line.appendChild(pb);
        }
        tdv.appendChild(line);
      });
      if (versions.length) {
        // The newest real copy, named by its own number: a deleted file's newest entry
        // is its deletion record, which holds nothing.
        var newest = el('button', 'small primary', 'Restore newest');
        newest.onclick = function () { restoreVersion(file, versions[0][0]); };
        tdAct.appendChild(newest);
      }
      if (restore.pool === 'remote') {
        var pf = el('button', 'small danger', 'Purge file');
        pf.onclick = function () {
          ask('Delete every stored copy of ' + file + ' from the remote pool for good?', 'purgefile', { file: file });
        };
        tdAct.appendChild(document.createTextNode(' '));
        tdAct.appendChild(pf);
      }
    }
    tr.appendChild(tdv);
    tr.appendChild(tdAct);
    return tr;
  }

  function progressText() {
    var p = $('r-progress');
    if (!restore.dir) { p.textContent = 'Choose a protected folder to browse.'; return; }
    if (restore.shown < restore.total) { p.textContent = 'Showing ' + restore.shown + ' of ' + restore.total + '…'; return; }
    if (restore.search) { p.textContent = plural(restore.total, 'entry', 'entries') + ' found'; return; }
    p.textContent = restore.total ? plural(restore.total, 'entry', 'entries') : 'Nothing stored in this folder.';
  }

  // Rows in slices of a few milliseconds: between them the page paints and handles
  // input, so a folder of thousands of files never holds the window.
  function draw() {
    restore.drawing = false;
    var frag = document.createDocumentFragment();
    var n = 0, start = performance.now();
    var budget = restore.shown ? SLICE_MS : FIRST_SLICE_MS;
    while (restore.queue.length && (n < MIN_ROWS || performance.now() - start < budget)) {
      frag.appendChild(fileRow(restore.queue.shift()));
      n++;
    }
    $('files').appendChild(frag);
    restore.shown += n;
    if ($('select-all').checked) selectionChanged();
    progressText();
    if (restore.queue.length) schedule();
  }
  function schedule() {
    if (restore.drawing) return;
    restore.drawing = true;
    setTimeout(draw, 0);
  }

  function listing(d) {
    if (d.seq < restore.seq) return;
    var body = $('files');
    if (d.offset === 0 || d.seq !== restore.seq) {
      restore.seq = d.seq;
      restore.pool = d.pool;
      restore.dir = d.dir;
      restore.search = d.search || '';
      restore.shown = 0;
      restore.queue = [];
      clear(body);
      crumbs();
      $('select-all').checked = false;
      selectionChanged();
      document.querySelectorAll('input[name=pool]').forEach(function (r) { r.checked = r.value === d.pool; });
      $('folder-actions').hidden = !d.dir;
      $('asof-bar').hidden = !d.dir;
      $('restore-deleted').hidden = d.pool !== 'remote';
      if (document.activeElement !== $('search')) $('search').value = restore.search;
      (d.roots || []).forEach(function (root) {
        var tr = el('tr');
        var td = el('td');
        var a = el('a', 'dir', root);
        a.title = root;
        a.onclick = function () { send('browse', { pool: restore.pool, dir: root }); };
        td.appendChild(a);
        td.colSpan = 3;  // a full path needs the room
        tr.appendChild(td);
        tr.appendChild(el('td', 'muted', 'protected folder'));
        body.appendChild(tr);
      });
    }
    restore.total = d.total;
    (d.rows || []).forEach(function (r) { restore.queue.push(r); });
    progressText();
    if (restore.queue.length) schedule();
  }

  function showAsk(q) {
    var named = q.files.join(', ') + (q.total > q.files.length ? ' and ' + (q.total - q.files.length) + ' more' : '');
    var text = q.what === 'bring'
      ? 'Bring back ' + plural(q.total, 'deleted file', 'deleted files') + ': ' + named + '?'
      : 'Replace ' + (q.total === 1 ? named : plural(q.total, 'file', 'files') + ' that are there now (' + named + ')') +
        ' with the stored copy?';
    ask(text, q.action, q.args);
  }

  var STEPS = {
    restore: function (p) { return p.to ? 'restored' : 'comes back'; },
    replace: function () { return 'gets this version'; },
    same: function () { return 'already as it was'; },
    leave: function () { return 'left alone (no copy at that time)'; },
    blocked: function () { return 'left alone: a folder is there now'; }
  };

  function showPreview(p) {
    var box = $('preview');
    clear(box);
    var moment = p.at !== undefined ? 'as it was at ' + when(p.at) : 'with the newest copies';
    box.appendChild(el('h3', null, 'Restore ' + p.dir + ' ' + moment + (p.to ? ' into ' + p.to : '')));
    var c = p.counts;
    box.appendChild(el('p', null, plural(c.replace, 'file gets', 'files get') + ' an older version, ' +
      plural(c.restore, 'file comes', 'files come') + ' back, ' + plural(c.same, 'file is', 'files are') +
      ' already as it was, ' + plural(c.leave, 'file is', 'files are') + ' left alone.'));
    var table = el('table', 'list preview');
    var head = el('tr');
    ['File', 'What happens', 'Version'].forEach(function (h) { head.appendChild(el('th', null, h)); });
    table.appendChild(head);
    p.files.forEach(function (f) {
      var tr = el('tr', 'step-' + f[1]);
      tr.appendChild(el('td', null, f[0]));
      tr.appendChild(el('td', null, STEPS[f[1]](p)));
      tr.appendChild(el('td', null, f[1] === 'leave' ? '—' : when(f[3]) + ' · ' + bytes(f[4])));
      table.appendChild(tr);
    });
    box.appendChild(table);
    var buttons = el('div', 'buttons');
    var go = el('button', 'primary', 'Restore as shown');
    go.id = 'preview-run';
    go.disabled = c.restore + c.replace === 0;
    go.onclick = function () {
      ask('Restore ' + plural(c.restore + c.replace, 'file', 'files') + ' of ' + p.dir + ' ' + moment + '?' +
        (c.replace ? ' ' + plural(c.replace, 'file', 'files') + ' there now will be replaced.' : ''),
        'restoreitems', p.args);
      box.hidden = true;
    };
    var cancel = el('button', null, 'Cancel');
    cancel.onclick = function () { box.hidden = true; };
    buttons.appendChild(go);
    buttons.appendChild(cancel);
    box.appendChild(buttons);
    box.hidden = false;
  }

  function showProgress(p) {
    $('r-run').hidden = false;
    $('r-run-bar').style.width = (p.total ? Math.round(100 * p.done / p.total) : 100) + '%';
    $('r-run-text').textContent = (p.finished ? 'Restored ' : 'Restoring… ') + p.done + ' of ' + p.total +
      (p.failed ? ', ' + p.failed + ' failed' : '') + (p.name ? ' · ' + p.name : '');
  }

  function restorePage(d) {
    if (d.ask) return showAsk(d.ask);
    if (d.preview) return showPreview(d.preview);
    if (d.progress) return showProgress(d.progress);
    listing(d);
  }

  document.querySelectorAll('input[name=pool]').forEach(function (r) {
    r.addEventListener('change', function () { send('browse', { pool: r.value, dir: restore.dir }); });
  });
  $('restore-deleted').addEventListener('click', function () {
    send('restoredeleted', { pool: 'remote', dir: restore.dir, to: target() });
  });
  $('restore-folder').addEventListener('click', function () { restoreItems([]); });
  $('restore-selected').addEventListener('click', function () { restoreItems(selectedNames()); });
  $('select-all').addEventListener('change', function () {
    var on = this.checked;
    document.querySelectorAll('#files input.pick').forEach(function (c) { c.checked = on; });
    selectionChanged();
  });
  $('search-form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var q = $('search').value.trim();
    if (q) send('search', { pool: restore.pool, q: q });
    else send('browse', { pool: restore.pool, dir: restore.dir });
  });
  $('asof-bar').addEventListener('submit', function (ev) {
    ev.preventDefault();
    // The picker gives local time; the pools count seconds since 1970 UTC.
    var t = new Date($('asof').value).getTime();
    if (isNaN(t)) { $('asof').focus(); return; }
    restoreItems(selectedNames(), { at: Math.floor(t / 1000), preview: 1 });
  });

  window.Backup.register('restore', restorePage);
})();
