// The Restore page's script, loaded after backup.js: the listing of a pool folder with
// its stored versions, and the restore and purge actions on it.
(function () {
  'use strict';
  var ui = window.Backup.ui;
  var $ = ui.$, el = ui.el, clear = ui.clear, send = ui.send, confirmThen = ui.confirmThen;
  var bytes = ui.bytes, when = ui.when;
  var restore = { pool: 'local', dir: '', seq: 0, shown: 0 };

  // ---- restore --------------------------------------------------------------------
  function pathOf(name) { return restore.dir === '/' ? '/' + name : restore.dir + '/' + name; }
  function restoreArgs(extra) {
    var a = { pool: restore.pool, to: $('restore-to').value.trim() };
    Object.keys(extra).forEach(function (k) { a[k] = extra[k]; });
    return a;
  }
  function doRestore(file, version, label) {
    var args = restoreArgs(version === null ? { file: file } : { file: file, version: version });
    if (!args.to) confirmThen('Replace ' + file + ' with ' + label + '?', 'restore', args);
    else send('restore', args);
  }
  function crumbs() {
    var box = $('crumbs');
    clear(box);
    var top = el('a', null, restore.pool === 'local' ? 'Local pool' : 'Remote pool');
    top.onclick = function () { send('browse', { pool: restore.pool, dir: '' }); };
    box.appendChild(top);
    if (!restore.dir) return;
    var parts = restore.dir.split('/');
    var acc = '';
    parts.forEach(function (p, i) {
      if (i === 0 && p === '') return;
      acc += '/' + p;
      box.appendChild(document.createTextNode(' / '));
      var a = el('a', null, p);
      var target = acc;
      a.onclick = function () { send('browse', { pool: restore.pool, dir: target }); };
      box.appendChild(a);
    });
  }
  function fileRow(r) {
    var name = r[0], folder = r[1], state = r[2], versions = r[3];
    var file = pathOf(name);
    var tr = el('tr');
    var tdName = el('td');
    if (folder) {
      var a = el('a', 'dir', name + '/');
      a.onclick = function () { send('browse', { pool: restore.pool, dir: file }); };
      tdName.appendChild(a);
    } else {
      tdName.textContent = name;
    }
    tr.appendChild(tdName);
    var tdState = el('td');
    tdState.appendChild(el('span', 'state ' + state, state === 'changed' ? 'changed since' : state));
    tr.appendChild(tdState);
    var tdv = el('td', 'versions');
    var tdAct = el('td');
    if (!folder) {
      versions.forEach(function (v) {
        var line = el('div');
        line.appendChild(document.createTextNode(when(v[2]) + ' · ' + bytes(v[1]) + ' '));
        var rb = el('button', 'small', 'Restore');
        rb.title = 'Restore this version';
        rb.onclick = function () { doRestore(file, v[0], 'the version of ' + when(v[2])); };
        line.appendChild(rb);
        if (restore.pool === 'remote') {
          var pb = el('button', 'small danger', 'Purge');
          pb.onclick = function () {
            confirmThen('Delete the version of ' + when(v[2]) + ' of ' + file + ' from the remote pool for good?',
              'purge', { file: file, version: v[0] });
          };
          line.appendChild(document.createTextNode(' '));
          line.appendChild(pb);
        }
        tdv.appendChild(line);
      });
      var newest = el('button', 'small primary', 'Restore newest');
      newest.onclick = function () { doRestore(file, null, 'its newest stored copy'); };
      tdAct.appendChild(newest);
      if (restore.pool === 'remote') {
        var pf = el('button', 'small danger', 'Purge file');
        pf.onclick = function () {
          confirmThen('Delete every stored copy of ' + file + ' from the remote pool for good?', 'purgefile', { file: file });
        };
        tdAct.appendChild(document.createTextNode(' '));
        tdAct.appendChild(pf);
      }
    }
    tr.appendChild(tdv);
    tr.appendChild(tdAct);
    return tr;
  }
  function restorePage(d) {
    if (d.seq < restore.seq) return;
    var body = $('files');
    if (d.offset === 0 || d.seq !== restore.seq) {
      restore.seq = d.seq;
      restore.pool = d.pool;
      restore.dir = d.dir;
      restore.shown = 0;
      clear(body);
      crumbs();
    document.querySelectorAll('input[name=pool]').forEach(function (r) { r.checked = r.value === d.pool; });
    $('folder-actions').hidden = !d.dir || d.pool !== 'remote';
    if (d.roots) {
      d.roots.forEach(function (root) {
        var tr = el('tr');
        var td = el('td');
        var a = el('a', 'dir', root);
        a.onclick = function () { send('browse', { pool: restore.pool, dir: root }); };
        td.appendChild(a);
        tr.appendChild(td);
        tr.appendChild(el('td', null, ''));
        tr.appendChild(el('td', 'muted', 'protected folder'));
        tr.appendChild(el('td'));
        body.appendChild(tr);
      });
    }
  }
  var frag = document.createDocumentFragment();
  (d.rows || []).forEach(function (r) { frag.appendChild(fileRow(r)); });
  body.appendChild(frag);
  restore.shown += (d.rows || []).length;
  $('r-progress').textContent = d.dir ? (restore.shown < d.total ? 'Showing ' + restore.shown + ' of ' + d.total + '…'
    : d.total + (d.total === 1 ? ' entry' : ' entries')) : 'Choose a protected folder to browse.';
  if (d.dir && d.total === 0) $('r-progress').textContent = 'Nothing stored in this folder.';
  }

  document.querySelectorAll('input[name=pool]').forEach(function (r) {
    r.addEventListener('change', function () { send('browse', { pool: r.value, dir: restore.dir }); });
  });
  $('restore-deleted').addEventListener('click', function () {
    send('restoredeleted', restoreArgs({ pool: 'remote', dir: restore.dir }));
  });

  window.Backup.register('restore', restorePage);
})();
