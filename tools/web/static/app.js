// Conveniences only: the pages work without this script.
// Marks form fields whose value differs from what the page was loaded with.
document.addEventListener('DOMContentLoaded', function () {
  document.querySelectorAll('form.module .field').forEach(function (row) {
    var input = row.querySelector('input, select, textarea');
    if (!input || input.type === 'password') return;
    var initial = input.value;
    input.addEventListener('input', function () {
      row.classList.toggle('changed', input.value !== initial);
    });
  });
});
