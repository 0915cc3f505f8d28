// The countdown of the banner of a change waiting for confirmation. Without
// it the banner still shows the seconds left when the page was made.
document.addEventListener('DOMContentLoaded', function () {
  var el = document.getElementById('banner-countdown');
  if (!el) return;
  var end = Date.now() + 1000 * parseInt(el.dataset.left, 10);
  function tick() {
    var left = Math.max(0, Math.round((end - Date.now()) / 1000));
    el.textContent = left + ' s';
    if (left > 0) { setTimeout(tick, 250); return; }
    el.textContent = 'no time: the router rolls the change back; reload to see it';
    var keep = document.getElementById('banner-keep');
    if (keep) keep.disabled = true;
  }
  tick();
});
