// The settings page's script, loaded after backup.js: fills the forms with what the
// engine holds (after every action the plug-in reads it again) and sends the forms as
// "click:" and "checkbox:" links.
(function () {
  'use strict';
  var u = window.Backup.ui;
  var $ = u.$;
  var pathLabels = { folder: 'Folder', sftp: 'Folder on the server', webdav: 'Folder on the server',
                     s3: 'Folder in the bucket', rclone: 'Path in the remote' };
  var steps = [['reachable', 'The server can be reached'], ['credentials', 'It accepts the user name and password'],
               ['writable', 'The folder on it can be written'],
               ['passphrase', 'The pass phrase matches the remote copies']];
  var sentences = {
    ok: 'The server answered the test.',
    reachable: 'The server could not be reached.',
    credentials: 'The server did not accept the user name and password.',
    writable: 'The folder on the server cannot be written.',
    passphrase: 'The pass phrase does not match the one the remote copies were encrypted with.',
    unknown: 'The server test did not pass.'
  };

  function kind() {
    var checked = document.querySelector('input[name=kind]:checked');
    return checked ? checked.value : 'folder';
  }
  function chooseKind(k) {
    document.querySelectorAll('input[name=kind]').forEach(function (r) { r.checked = r.value === k; });
    showKind(k);
  }
  // The held location in words, field by field.
  function describe(r) {
    if (!r.parsed) return 'A location of a form this page cannot show in its fields.';
    function parts(list) {
      return list.filter(function (p) { return p[1]; }).map(function (p) { return p[0] + ' ' + p[1]; }).join(', ');
    }
    switch (r.kind) {
      case 'sftp':
        return 'An SFTP server: ' + parts([['host', r.host], ['port', r.port], ['user', r.user], ['folder', r.path]]);
      case 'webdav':
        return 'A WebDAV server' + (r.secure ? ' over HTTPS' : '') + ': ' +
          parts([['host', r.host], ['port', r.port], ['folder', r.path]]);
      case 's3':
        return 'An S3 bucket: ' + parts([['bucket', r.bucket], ['folder', r.path], ['endpoint', r.endpoint],
                                         ['region', r.region]]);
      case 'rclone': return 'A remote of the rclone configuration: ' + parts([['remote', r.remote], ['path', r.path]]);
      default: return 'A folder: ' + r.path;
    }
  }

  // What the fields make, as the plug-in composes it (the plug-in checks the fields).
  function percent(text) {
    return encodeURIComponent(text).replace(/[!'()*]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase();
    });
  }
  // In user names and paths the engine decodes %XX, so these three are written as one.
  function part(text) {
    return text.replace(/[%?#]/g, function (c) { return '%' + c.charCodeAt(0).toString(16).toUpperCase(); });
  }
  function address(a) {
    var hostPort = (a.host || '') + (a.port ? ':' + a.port : '');
    switch (a.kind) {
      case 'sftp': return 'sftp://' + (a.user ? part(a.user) + '@' : '') + hostPort + part(a.path);
      case 'webdav': return (a.secure === '1' ? 'webdavs://' : 'webdav://') + hostPort + part(a.path);
      case 's3':
        var query = [];
        if (a.endpoint) query.push('endpoint=' + percent(a.endpoint));
        if (a.region) query.push('region=' + percent(a.region));
        var path = a.path.replace(/^\/+/, '');
        return 's3://' + a.bucket + (path ? '/' + part(path) : '') + (query.length ? '?' + query.join('&') : '');
      case 'rclone': return a.remote + ':' + a.path;
      default: return a.path;
    }
  }
  function formArgs() {
    var k = kind();
    var args = { kind: k, path: $('r-path').value.trim(), name: $('bname').value.trim() };
    if (k === 'sftp' || k === 'webdav') {
      args.host = $('r-host').value.trim();
      args.port = $('r-port').value.trim();
    }
    if (k === 'webdav') args.secure = $('r-secure').checked ? '1' : '0';
    if (k === 's3') {
      args.bucket = $('r-bucket').value.trim();
      args.endpoint = $('r-endpoint').value.trim();
      args.region = $('r-region').value.trim();
    }
    if (k === 'rclone') args.remote = $('r-remote').value.trim();
    if (k === 'sftp' || k === 'webdav' || k === 's3') {
      args.user = $('user').value.trim();
      args.password = $('password').value;
    }
    return args;
  }
  var heldLocal = '';
  function localPending() {
    var typed = $('local-path').value.trim();
    $('local-pending').textContent = typed !== heldLocal ? 'Not saved yet: ' + typed + '.' : '';
  }
  function preview() { $('address-preview').textContent = address(formArgs()); }

  function showKind(k) {
    document.querySelectorAll('[data-kinds]').forEach(function (e) {
      e.hidden = e.getAttribute('data-kinds').split(' ').indexOf(k) < 0;
    });
    $('r-path-label').textContent = pathLabels[k] || 'Folder';
    $('user-label').textContent = k === 's3' ? 'Access key ID' : 'User name';
    $('password-label').textContent = k === 's3' ? 'Secret key' : 'Password';
  }

  function showTest(t) {
    var box = $('test-result');
    box.hidden = !t;
    if (!t) return;
    $('test-sentence').textContent = sentences[t.result] || sentences.unknown;
    box.className = 'test ' + (t.result === 'ok' ? 'passed' : 'failed');
    var list = $('test-steps');
    u.clear(list);
    var failedAt = -1;
    steps.forEach(function (s, i) { if (s[0] === t.result) failedAt = i; });
    steps.forEach(function (s, i) {
      var mark = t.result === 'ok' || (failedAt >= 0 && i < failedAt) ? ['passed', '✓'] :
        i === failedAt ? ['failed', '✗'] : ['untested', '–'];
      var li = u.el('li', mark[0]);
      li.appendChild(u.el('span', 'mark', mark[1] + ' '));
      li.appendChild(document.createTextNode(s[1] + (mark[0] === 'untested' ? ' (not tested)' : '')));
      list.appendChild(li);
    });
    $('test-details').hidden = !t.detail;
    $('test-detail').textContent = t.detail || '';
  }

  function settings(d) {
    if (d.server !== undefined) {
      $('held-address').textContent = u.or(d.server, '—');
      var r = d.remote || {};
      var heldKind = r.parsed ? r.kind : 'folder';
      chooseKind(heldKind);
      $('held-summary').textContent = describe(r);
      $('r-path').value = r.parsed ? r.path : d.server;
      $('r-host').value = r.host || '';
      $('r-port').value = r.port || '';
      $('r-secure').checked = !!r.secure;
      $('r-bucket').value = r.bucket || '';
      $('r-endpoint').value = r.endpoint || '';
      $('r-region').value = r.region || '';
      $('r-remote').value = r.remote || '';
      // The user an SFTP address names; otherwise the one the agent holds.
      $('user').value = heldKind === 'sftp' && r.user ? r.user : u.or(d.user, '');
      $('bname').value = u.or(d.name, '');
      $('local-location').textContent = u.or(d.local, '—');
      heldLocal = u.or(d.local, '');
      $('local-path').value = heldLocal;
      localPending();
    }
    if (d.localVersions !== undefined) {
      $('v-local').value = d.localVersions > 0 ? d.localVersions : '';
      $('v-remote').value = d.remoteVersions > 0 ? d.remoteVersions : '';
    }
    if (d.scheduleAt !== undefined) $('schedule-at').value = d.scheduleAt;
    if (d.encryption !== undefined) {
      $('enc-state').textContent = d.encryption ? 'on' : 'off';
      $('enc-state').className = 'state ' + (d.encryption ? 'stored' : 'pending');
    }
    if (d.remoteStatus !== undefined) $('remote-status').textContent = u.or(d.remoteStatus, 'unknown');
    if (d.schedule !== undefined) $('schedule').textContent = u.or(d.schedule, 'none');
    if (d.remoteOn !== undefined) $('cb-remote').checked = d.remoteOn;
    if (d.scheduledOn !== undefined) $('cb-scheduled').checked = d.scheduledOn;
    showTest(d.test);
    $('password').value = '';
    $('passphrase').value = '';
    $('passphrase2').value = '';
    preview();
  }

  document.querySelectorAll('input[name=kind]').forEach(function (r) {
    r.addEventListener('change', function () { showKind(kind()); preview(); });
  });
  $('f-remote').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var args = formArgs();
    $('password').value = '';
    u.send('remotelocation', args);
  });
  $('f-remote').addEventListener('input', preview);
  $('f-remote').addEventListener('change', preview);
  $('test-server').addEventListener('click', function () { u.send('testserver', {}); });
  $('local-path').addEventListener('input', localPending);
  $('f-local').addEventListener('submit', function (ev) {
    ev.preventDefault();
    u.send('localpool', { path: $('local-path').value.trim() });
  });
  $('f-versions').addEventListener('submit', function (ev) {
    ev.preventDefault();
    u.send('versions', { local: $('v-local').value.trim(), remote: $('v-remote').value.trim() });
  });
  $('f-schedule').addEventListener('submit', function (ev) {
    ev.preventDefault();
    u.send('schedule', { at: $('schedule-at').value.trim() });
  });
  $('f-passphrase').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var args = { value: $('passphrase').value, confirm: $('passphrase2').value };
    $('passphrase').value = '';
    $('passphrase2').value = '';
    u.send('passphrase', args);
  });
  $('cb-scheduled').addEventListener('change', function () { u.checkbox('scheduled', this.checked); });
  $('cb-remote').addEventListener('change', function () { u.checkbox('remote', this.checked); });

  chooseKind('folder');
  window.Backup.register('settings', settings);
})();
