// The settings page's script, loaded after backup.js: fills the forms with what the
// engine holds and sends the forms' changes as "click:" and "checkbox:" links.
(function () {
  'use strict';
  var u = window.Backup.util;
  var $ = u.$;

  function settings(d) {
    if (d.server !== undefined) {
      if (document.activeElement !== $('server')) $('server').value = d.server;
      if (document.activeElement !== $('bname')) $('bname').value = d.name;
      if (document.activeElement !== $('user')) $('user').value = d.user;
      $('local-location').textContent = u.or(d.local, '—');
    }
    if (d.remoteStatus !== undefined) $('remote-status').textContent = u.or(d.remoteStatus, 'unknown');
    if (d.schedule !== undefined) $('schedule').textContent = u.or(d.schedule, 'none');
    if (d.remoteOn !== undefined) $('cb-remote').checked = d.remoteOn;
    if (d.scheduledOn !== undefined) $('cb-scheduled').checked = d.scheduledOn;
    $('password').value = '';
    $('passphrase').value = '';
  }

  $('f-remote').addEventListener('submit', function (ev) {
    ev.preventDefault();
    u.send('remotelocation', { server: $('server').value.trim(), name: $('bname').value.trim() });
  });
  $('f-credentials').addEventListener('submit', function (ev) {
    ev.preventDefault();
    u.send('credentials', { user: $('user').value.trim(), password: $('password').value });
    $('password').value = '';
  });
  $('f-passphrase').addEventListener('submit', function (ev) {
    ev.preventDefault();
    u.send('passphrase', { value: $('passphrase').value });
    $('passphrase').value = '';
  });
  $('cb-scheduled').addEventListener('change', function () { u.checkbox('scheduled', this.checked); });
  $('cb-remote').addEventListener('change', function () { u.checkbox('remote', this.checked); });

  window.Backup.render('settings', settings);
})();
