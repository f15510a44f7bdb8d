local function main()
  local kinds = { "hero", "slime", "bat", "ghost", "boss", "coin", "gem", "door" }
  local keys = {}
  for i = 0, 64 - 1 do keys[#keys + 1] = kinds[i % 8 + 1] .. "_" .. tostring(i // 8) end
  local counts = {}
  for i = 0, 64 - 1 do counts[keys[i + 1]] = 0 end
  for i = 0, 3000000 - 1 do
    local k = keys[(i * 7) % 64 + 1]
    counts[k] = counts[k] + 1
  end
  local stats = { hp = 100, mp = 50, gold = 0 }
  for i = 0, 1500000 - 1 do
    stats["gold"] = stats["gold"] + (i & 3)
    stats["hp"] = stats["hp"] - 1
    if stats["hp"] <= 0 then stats["hp"] = 100 end
  end
  local length = 0
  for i = 0, 300000 - 1 do
    local label = kinds[(i & 7) + 1] .. ":" .. tostring(i)
    length = length + #label
  end
  return counts["slime_3"] + stats["gold"] + stats["hp"] + length
end
print(main())
