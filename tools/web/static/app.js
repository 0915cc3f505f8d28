// Conveniences only: the pages work without this script.
document.addEventListener('DOMContentLoaded', function () {
  // Marks form fields whose value differs from what the page was loaded with.
  document.querySelectorAll('form.module .field').forEach(function (row) {
    var input = row.querySelector('input, select, textarea');
    if (!input || input.type === 'password') return;
    var initial = input.value;
    input.addEventListener('input', function () {
      row.classList.toggle('changed', input.value !== initial);
    });
  });

  // A button beside each secret field shows what was typed into it (the
  // stored secret never reaches the page).
  document.querySelectorAll('form.module input[type=password]').forEach(function (input) {
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'secondary reveal';
    button.textContent = 'Show';
    button.setAttribute('aria-controls', input.id);
    button.addEventListener('click', function () {
      var hidden = input.type === 'password';
      input.type = hidden ? 'text' : 'password';
      button.textContent = hidden ? 'Hide' : 'Show';
    });
    input.insertAdjacentElement('afterend', button);
  });

  // A field that depends on another is dimmed while the other's value
  // does not call for it, and unfolded once it does.
  function valueOf(key) {
    var el = document.getElementsByName(key)[0];
    return el ? el.value : '';
  }
  function applies(row, depth) {
    var key = row.dataset.when;
    if (!key || depth > 8) return true;
    var values = row.dataset.whenValues, negated = values.charAt(0) === '!';
    if (negated) values = values.slice(1);
    var hit = values.split('|').indexOf(valueOf(key)) >= 0;
    if (hit === negated) return false;
    var ctl = document.getElementById(key);
    return ctl ? applies(ctl, depth + 1) : true;
  }
  var form = document.querySelector('form.module');
  if (form) form.addEventListener('change', function () {
    form.querySelectorAll('.field[data-when]').forEach(function (row) {
      var ok = applies(row, 0);
      row.classList.toggle('inapplicable', !ok);
      var fold = row.closest('details');
      if (ok && fold) fold.open = true;
    });
  });

  // A link to a field that sits in a folded part opens the part.
  function openTarget() {
    if (!location.hash) return;
    var el = document.getElementById(decodeURIComponent(location.hash.slice(1)));
    if (!el) return;
    for (var d = el.closest('details'); d; d = d.parentElement.closest('details')) d.open = true;
    el.scrollIntoView();
  }
  window.addEventListener('hashchange', openTarget);
  openTarget();
});
