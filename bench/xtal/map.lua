local function main()
  local keys = {}
  for i = 0, 100 - 1 do keys[i + 1] = "k" .. tostring(i) end
  local m = {}
  for i = 0, 100 - 1 do m[keys[i + 1]] = 0 end
  for i = 0, 5000000 - 1 do
    local k = keys[i % 100 + 1]
    m[k] = m[k] + 1
  end
  local s = 0
  for i = 0, 100 - 1 do s = s + m[keys[i + 1]] end
  return s
end
print(main())
