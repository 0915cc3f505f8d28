// The confirmation page's countdown. Without it the page still shows the
// time of the rollback and its buttons work.
document.addEventListener('DOMContentLoaded', function () {
  var el = document.getElementById('countdown');
  if (!el) return;
  var end = Date.now() + 1000 * parseInt(el.dataset.left, 10);
  function tick() {
    var left = Math.max(0, Math.round((end - Date.now()) / 1000));
    el.textContent = left + ' s';
    if (left > 0) { setTimeout(tick, 250); return; }
    el.textContent = 'no time';
    var keep = document.getElementById('keep');
    if (keep) keep.disabled = true;
    var note = document.createElement('p');
    note.id = 'expired';
    note.textContent = 'The time is up: the router has rolled the change back. Reload to see the history.';
    el.closest('div').appendChild(note);
  }
  tick();
});
